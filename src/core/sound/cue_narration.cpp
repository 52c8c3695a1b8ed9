/*
 * Speaks a narration cue by cue, so that each cue comes with the measured length of its own audio.
 * Each piece is synthesized, trimmed and measured, then the pieces are joined into one WAV in
 * spoken order. A text of at most one cue, or one with a piece that yields no sound, is spoken in
 * a single request and returned without cue times. Piece files are numbered under the base path
 * and removed whether the join succeeds or throws.
 */
#include "cue_narration.h"

#include "captions/caption_timing.h"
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

// Shared by the trimmed pieces and the joined file, so `concat` gets inputs of one sample rate and
// channel layout.
const QStringList pcm{QStringLiteral("-ar"), QStringLiteral("48000"), QStringLiteral("-ac"),
                      QStringLiteral("1"),   QStringLiteral("-c:a"),  QStringLiteral("pcm_s16le")};

RunOptions pieceRun() {
    RunOptions options;
    options.timeout = std::chrono::seconds(60);
    return options;
}

} // namespace

CueNarration::CueNarration(VoiceSettings& voice, CommandRunner& runner)
    : m_voice(voice)
    , m_runner(runner) {}

void CueNarration::removePiece(const QString& base) {
    // Not every piece leaves all of these; removing a missing file only returns false.
    for (const char* suffix : {".txt", ".wav", ".mp3", "_trimmed.wav"})
        QFile::remove(base + QLatin1String(suffix));
}

// An empty result means that the voice gave no clip or that nothing was left after trimming; a
// failed ffmpeg run throws instead. `speak` depends on the difference: the first makes it fall
// back to one request, the second ends it.
QCoro::Task<std::optional<CueNarration::Piece>>
CueNarration::piece(QString text, QString base, QString voiceName, QString narration, bool first) {
    // Every piece in the voice of the whole narration's language.
    VoiceSettings::Piece of;
    of.narration = std::move(narration);
    of.first = first;
    // A plain statement around the co_await: GCC 12 mishandles temporaries inside one.
    std::optional<VoiceClip> clip = co_await m_voice.synthesize(text, base, voiceName, of);
    if (!clip)
        co_return std::nullopt;
    Piece result{text, base + QStringLiteral("_trimmed.wav"), 0};
    const RunOptions options = pieceRun();
    QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-y"),
                          QStringLiteral("-i"),           clip->path,
                          QStringLiteral("-af"),          trimSilence};
    // ffmpeg applies output options to the file named after them, so the format has to precede the
    // path.
    arguments << pcm << result.path;
    const CommandResult trimmed =
        co_await m_runner.run(QStringLiteral("ffmpeg"), std::move(arguments), options);
    if (trimmed.exitCode != 0)
        throw RenderException(QStringLiteral("ffmpeg failed: ") + ffmpeg::tail(trimmed.stderrText));
    // Measured after the trim, because the trimmed file is what gets joined; the untrimmed clip's
    // length would make later cues drift.
    result.seconds = co_await mediaDurationSeconds(m_runner, result.path);
    if (result.seconds <= 0)
        co_return std::nullopt; // nothing but silence
    co_return result;
}

QCoro::Task<CueSpeech> CueNarration::speak(QString text, QString basePath, QString voiceName) {
    CueSpeech speech;
    const QStringList cues = CaptionTiming::cueTexts(text);
    if (cues.size() <= 1) {
        const std::optional<VoiceClip> clip =
            co_await m_voice.synthesize(text, basePath, voiceName);
        if (clip) {
            speech.clip = clip->path;
            speech.seconds = clip->seconds;
        }
        co_return speech;
    }

    QStringList bases;
    QList<Piece> pieces;
    bool whole = false;
    try {
        for (const QString& cue : cues) {
            // The base is listed before synthesis starts, so a piece that throws halfway is still
            // cleaned up. The list's size also numbers the files: a first cue split into two lines
            // uses _0 for itself and _1 and _2 for the lines, and the next cue gets _3.
            const QString base = basePath + QStringLiteral("_%1").arg(bases.size());
            bases << base;
            std::optional<Piece> spoken =
                co_await piece(cue, base, voiceName, text, bases.size() == 1);
            // The long recording itself is not added to `pieces`, only its lines are. A cue
            // without a line break is kept at whatever length it has.
            if (spoken && spoken->seconds > CaptionTiming::longestCue &&
                cue.contains(QLatin1Char('\n'))) {
                // Too long to read as one caption: a cue for each line.
                for (const QString& line : cue.split(QLatin1Char('\n'))) {
                    const QString lineBase = basePath + QStringLiteral("_%1").arg(bases.size());
                    bases << lineBase;
                    std::optional<Piece> part =
                        co_await piece(line, lineBase, voiceName, text, false);
                    if (!part) {
                        whole = true;
                        break;
                    }
                    pieces << *part;
                }
            } else if (spoken) {
                pieces << *spoken;
            } else {
                whole = true;
            }
            // The break in the line loop leaves only that loop; this one stops the remaining cues
            // from being synthesized for nothing.
            if (whole)
                break;
        }
        if (!whole) {
            QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-y")};
            QString graph;
            // Three pieces give [0:a][1:a][2:a]concat=n=3:v=0:a=1[narration]; input order is
            // spoken order.
            for (qsizetype i = 0; i < pieces.size(); ++i) {
                arguments << QStringLiteral("-i") << pieces[i].path;
                graph += QStringLiteral("[%1:a]").arg(i);
            }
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
            // Texts and seconds share an index. The pieces are joined without gaps, so 1.2 s and
            // 2.3 s make a narration of 3.5 s.
            for (const Piece& spoken : pieces) {
                speech.cueTexts << spoken.text;
                speech.cueSeconds << spoken.seconds;
                speech.seconds += spoken.seconds;
            }
        }
    } catch (...) {
        for (const QString& base : bases)
            removePiece(base);
        throw;
    }
    // Has to wait for the join, which reads the trimmed files. The joined file has no number in
    // its name, so it is not among those removed.
    for (const QString& base : bases)
        removePiece(base);
    // `speech` is still untouched here, as it is filled only after a join, so no cue times from
    // abandoned pieces get out.
    if (whole) {
        // A piece said nothing (a cue of symbols only): the narration as one piece, its cues
        // timed by their characters.
        const std::optional<VoiceClip> clip =
            co_await m_voice.synthesize(text, basePath, voiceName);
        if (clip) {
            speech.clip = clip->path;
            speech.seconds = clip->seconds;
        }
    }
    co_return speech;
}

} // namespace corvena
