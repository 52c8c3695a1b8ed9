#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace corvena {

class CommandRunner;
class VoiceSettings;

// One scene's narration and where each of its cues lies in it.
struct CueSpeech {
    std::optional<QString> clip;
    double seconds = 0; // the clip's length
    // Each cue as spoken, when the narration was synthesised cue by cue; empty when it was one
    // piece (a single cue).
    QStringList cueTexts;
    QList<double> cueSeconds;
};

// Synthesises a narration of several cues cue by cue and joins the pieces, so each cue's time
// is measured from the speech itself: a voice reads "%", "\", emoji or "%{pts}" as whole words,
// and a share of the characters put captions seconds off their words. Each piece loses the
// voice's silence before its first word and keeps 0.15 s after its last, so a cue ends on its
// words. A cue that takes longer than seven seconds is spoken line by line instead. The scene's
// narration is then exactly the pieces: "{basePath}.wav", 48 kHz mono. A narration of one cue is
// synthesised whole, as before.
class CueNarration {
public:
    CueNarration(VoiceSettings& voice, CommandRunner& runner);

    // Throws the voice's errors, and RenderException when the pieces cannot be joined.
    QCoro::Task<CueSpeech> speak(QString text, QString basePath, QString voiceName);

private:
    struct Piece {
        QString text;
        QString path; // the trimmed piece
        double seconds = 0;
    };
    QCoro::Task<std::optional<Piece>> piece(QString text, QString base, QString voiceName,
                                            QString narration, bool first);
    static void removePiece(const QString& base);

    VoiceSettings& m_voice;
    CommandRunner& m_runner;
};

} // namespace corvena
