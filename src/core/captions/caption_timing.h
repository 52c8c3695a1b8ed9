#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace corvena {

// Where one scene's narration sits in the finished video.
struct NarrationSpan {
    QString text;      // the narration as it was spoken
    double start = 0;  // the scene's clip starts here, and its narration with it
    double spoken = 0; // the narration's measured length; 0 without a narration clip
    double end = 0;    // the latest time the scene's captions may show
    // Silence before the narration: a later scene's voice waits for the crossfade into it.
    double lead = 0;
    // The cues as the voice spoke them, each synthesised as its own piece and the pieces
    // joined in order: their texts and measured lengths. Empty: the narration was one piece.
    QStringList cueTexts;
    QList<double> cueSeconds;
};

// One caption: up to two lines, joined with "\n", shown from start to end (seconds).
struct CaptionCue {
    double start = 0;
    double end = 0;
    QString text;
};

// Cues from the narration: its text broken into lines by its script's rules (CaptionLines: at
// most 42 characters, 18 in Chinese, Japanese and Korean), two lines to a cue, each cue shown
// for its share of the narration's characters.
class CaptionTiming {
public:
    static constexpr int lineLength = 42;
    static constexpr int cueLines = 2;

    // The text's lines (CaptionLines::wrap): a line break in the text starts a new line, words
    // are kept whole where the script has them, and a word longer than a line is cut. Runs of
    // spaces become one; empty lines are dropped (a blank line would end a cue in either file
    // format).
    static QStringList lines(const QString& text, int width = lineLength);
    // The cues' texts of a narration: its lines, two to a cue.
    static QStringList cueTexts(const QString& text);
    // Cues that are spoken as pieces of their own are kept between these lengths and reading
    // speeds where the speech allows.
    static constexpr double shortestCue = 1;
    static constexpr double longestCue = 7;
    static constexpr double fastestReading = 20; // characters a second
    // The scene's cues, from its narration's start (after its lead) across its spoken length
    // (the whole span when nothing was spoken), never past its end. Cues spoken as pieces show
    // exactly while their piece plays; the last one is held, into the silence before the
    // scene's end, up to a second and to 20 characters a second.
    static QList<CaptionCue> sceneCues(const NarrationSpan& scene);
    static QList<CaptionCue> cues(const QList<NarrationSpan>& scenes);

    // Where each scene's narration sits when clips of the given durations are joined with
    // crossfades of the given length (0: one after the other). A scene's captions end with
    // its clip, and at the latest where the next scene starts, so cues never overlap.
    static QList<NarrationSpan> spans(const QStringList& texts, const QList<double>& spoken,
                                      const QList<double>& durations, double crossfade);
};

} // namespace corvena
