#pragma once

#include "voice/spoken_word.h"
#include "voice/voice_settings.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace corvena {

class CommandRunner;

// A narration and when each of its words is said.
struct NarrationSpeech {
    std::optional<QString> clip;
    double seconds = 0; // the clip's length
    SpokenWords words;  // positions in the narration's text
};

// Narrates a text with a voice that does not tell when it says its words: one utterance per
// sentence (a sentence is never cut), each losing the voice's silence before its first word and
// keeping 0.15 s after its last, so its edges are known; the words of a sentence share its
// spoken time by their syllables (letters where the script writes no vowels), and symbols
// take none. The narration is then exactly the sentences: "{basePath}.wav", 48 kHz mono.
class SentenceNarration {
public:
    static constexpr double keptAfter = 0.15;

    SentenceNarration(VoiceSettings& voice, CommandRunner& runner);

    // Throws the voice's errors, and RenderException when the pieces cannot be joined.
    // fallsBack and systemOnly as VoiceSettings::Piece has them.
    QCoro::Task<NarrationSpeech> speak(QString text, QString basePath, QString voiceName,
                                       bool fallsBack = true, bool systemOnly = false);

    // The words of the sentence text[from, to), said across seconds from `at`.
    static SpokenWords shareWords(const QString& text, qsizetype from, qsizetype to, double at,
                                  double seconds);

private:
    struct Piece {
        qsizetype from = 0; // the sentence in the narration
        qsizetype to = 0;
        QString path; // the trimmed piece
        double seconds = 0;
    };
    QCoro::Task<std::optional<Piece>> piece(QString sentence, QString base, QString voiceName,
                                            VoiceSettings::Piece of);
    static void removePiece(const QString& base);

    VoiceSettings& m_voice;
    CommandRunner& m_runner;
};

} // namespace corvena
