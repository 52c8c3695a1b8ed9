/*
 * Turns a narration into one WAV clip and works out when each word is said, for a voice that gives
 * no word timings. speak splits the text into sentences and hands each to piece, which has it
 * synthesized, trims its silence with ffmpeg and measures what is left. The trimmed pieces are
 * then joined in order, and shareWords spreads each sentence's words over that sentence's stretch
 * of the clip. The per-sentence files are working files, cleaned up whether speak returns or
 * throws.
 */
#include "sentence_narration.h"

#include "language/text_sentences.h"
#include "platform/command_runner.h"
#include "platform/errors.h"
#include "render/ffmpeg_arguments.h"
#include "voice/voice_settings.h"

#include <QFile>

namespace corvena {

namespace {

// The voice's silence trimmed: none kept before the first word, 0.15 s after the last.
const QString trimSilence = QStringLiteral(
    "silenceremove=start_periods=1:start_threshold=-50dB,areverse,"
    "silenceremove=start_periods=1:start_threshold=-50dB:start_silence=0.15,areverse");

const QStringList pcm{QStringLiteral("-ar"), QStringLiteral("48000"), QStringLiteral("-ac"),
                      QStringLiteral("1"),   QStringLiteral("-c:a"),  QStringLiteral("pcm_s16le")};

RunOptions pieceRun() {
    RunOptions options;
    options.timeout = std::chrono::seconds(60);
    return options;
}

} // namespace

SentenceNarration::SentenceNarration(VoiceSettings& voice, CommandRunner& runner)
    : m_voice(voice)
    , m_runner(runner) {}

// Which of these files exist depends on how far the sentence got. QFile::remove just returns false
// for a missing one, and that result is ignored.
void SentenceNarration::removePiece(const QString& base) {
    for (const char* suffix : {".txt", ".wav", ".mp3", "_trimmed.wav", ".kanji.txt"})
        QFile::remove(base + QLatin1String(suffix));
}

// Gives each word time in proportion to its weight. With weights 2, 0 and 3, at = 10 and seconds =
// 5, the first word runs from 10 to 12, the second is left out and the third runs from 12 to 15.
SpokenWords SentenceNarration::shareWords(const QString& text, qsizetype from, qsizetype to,
                                          double at, double seconds) {
    const QString sentence = text.mid(from, to - from);
    const QList<TextSentences::Range> words = TextSentences::words(sentence);
    QList<int> weights;
    int total = 0;
    for (const TextSentences::Range& word : words) {
        weights << TextSentences::weight(sentence.mid(word.from, word.to - word.from));
        total += weights.last();
    }
    SpokenWords spoken;
    int before = 0;
    for (qsizetype i = 0; i < words.size() && total > 0; ++i) {
        if (weights[i] == 0)
            continue;
        // Scaling the running sum afresh makes a word's end exactly the next word's start, so
        // rounding errors do not pile up. Starting with the double seconds keeps the division out
        // of integer arithmetic.
        const double start = at + seconds * before / total;
        before += weights[i];
        // words gives positions within the sentence; adding from turns them into positions in the
        // whole narration.
        spoken << SpokenWord{from + words[i].from, start, at + seconds * before / total};
    }
    return spoken;
}

// Gives nothing when the voice made no clip or trimming left no sound, and throws when ffmpeg
// fails. The result's from and to are left for speak to fill in, since only it knows where the
// sentence stands.
QCoro::Task<std::optional<SentenceNarration::Piece>>
SentenceNarration::piece(QString sentence, QString base, QString voiceName,
                         VoiceSettings::Piece of) {
    // A plain statement around the co_await: GCC 12 mishandles temporaries inside one.
    std::optional<VoiceClip> clip = co_await m_voice.synthesize(sentence, base, voiceName, of);
    if (!clip)
        co_return std::nullopt;
    Piece result;
    result.path = base + QStringLiteral("_trimmed.wav");
    const RunOptions options = pieceRun();
    // silenceremove as set up here cuts at the start only, so trimSilence reverses the audio to
    // reach its end and then turns it back.
    QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-y"),
                          QStringLiteral("-i"),           clip->path,
                          QStringLiteral("-af"),          trimSilence};
    arguments << pcm << result.path;
    const CommandResult trimmed =
        co_await m_runner.run(QStringLiteral("ffmpeg"), std::move(arguments), options);
    if (trimmed.exitCode != 0)
        throw RenderException(QStringLiteral("ffmpeg failed: ") + ffmpeg::tail(trimmed.stderrText));
    // Measured on the trimmed file, because speak adds these lengths up to place the following
    // sentences.
    result.seconds = co_await mediaDurationSeconds(m_runner, result.path);
    if (result.seconds <= 0)
        co_return std::nullopt; // nothing but silence
    co_return result;
}

QCoro::Task<NarrationSpeech> SentenceNarration::speak(QString text, QString basePath,
                                                      QString voiceName, bool fallsBack,
                                                      bool systemOnly) {
    NarrationSpeech speech;
    QStringList bases;
    QList<Piece> pieces;
    try {
        for (const TextSentences::Range& sentence : TextSentences::sentences(text)) {
            // Recorded before the piece is made, so the files of a sentence that throws halfway
            // are cleaned up too. Skipped sentences also use up a number.
            const QString base = basePath + QStringLiteral("_%1").arg(bases.size());
            bases << base;
            // Every sentence in the voice of the whole narration's language.
            VoiceSettings::Piece of;
            of.narration = text;
            of.first = bases.size() == 1;
            of.fallsBack = fallsBack;
            of.systemOnly = systemOnly;
            std::optional<Piece> spoken = co_await piece(
                text.mid(sentence.from, sentence.to - sentence.from), base, voiceName, of);
            if (!spoken)
                continue; // a sentence of symbols only says nothing
            spoken->from = sentence.from;
            spoken->to = sentence.to;
            pieces << *spoken;
        }
        if (!pieces.isEmpty()) {
            QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-y")};
            QString graph;
            for (qsizetype i = 0; i < pieces.size(); ++i) {
                arguments << QStringLiteral("-i") << pieces[i].path;
                graph += QStringLiteral("[%1:a]").arg(i);
            }
            // For two pieces the graph reads "[0:a][1:a]concat=n=2:v=0:a=1[narration]".
            graph += QStringLiteral("concat=n=%1:v=0:a=1[narration]").arg(pieces.size());
            const QString joined = basePath + QStringLiteral(".wav");
            const RunOptions options = pieceRun();
            QFile::remove(joined);
            arguments << QStringLiteral("-filter_complex") << graph << QStringLiteral("-map")
                      << QStringLiteral("[narration]") << pcm << joined;
            const CommandResult result =
                co_await m_runner.run(QStringLiteral("ffmpeg"), std::move(arguments), options);
            if (result.exitCode != 0)
                throw RenderException(QStringLiteral("ffmpeg failed: ") +
                                      ffmpeg::tail(result.stderrText));
            speech.clip = joined;
            for (const Piece& spoken : pieces) {
                // The silence kept at the end is not speech, so the words must not stretch over
                // it. A 2 s piece leaves 1.85 s for them; below 0.3 s half the piece is used
                // instead, so 0.2 s leaves 0.1 s, and the time never drops to zero or below.
                const double said = std::max(spoken.seconds - keptAfter, spoken.seconds / 2);
                speech.words << shareWords(text, spoken.from, spoken.to, speech.seconds, said);
                // Advances by the full piece, its kept silence included, and only after the words
                // are placed: speech.seconds is the start of the current sentence until here, and
                // the clip's length after the last one.
                speech.seconds += spoken.seconds;
            }
        }
    } catch (...) {
        for (const QString& base : bases)
            removePiece(base);
        throw;
    }
    for (const QString& base : bases)
        removePiece(base);
    co_return speech;
}

} // namespace corvena
