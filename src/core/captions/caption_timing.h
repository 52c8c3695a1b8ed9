#pragma once

#include "voice/spoken_word.h"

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
    // When the voice said each word of the text, from the narration's start (after its lead);
    // empty when the voice did not tell.
    SpokenWords words;
};

// A word of a caption and when it is said: its characters in the cue's text.
struct CaptionWord {
    double start = 0;
    double end = 0;
    qsizetype from = 0;
    qsizetype length = 0;
};

// One caption: up to two lines, joined with "\n", shown from start to end (seconds); its
// words with their times when the voice told them.
struct CaptionCue {
    double start = 0;
    double end = 0;
    QString text;
    QList<CaptionWord> words;
    // The word said at the time, or -1 between words and before the first; a word stays
    // lit until the next one starts.
    int wordAt(double time) const;
};

// Cues from the narration: its sentences broken into lines by their script's rules
// (CaptionLines: at most 42 characters, 18 in Chinese, Japanese and Korean), two lines to a
// cue; sentences share a cue while they fit, so a cue breaks at a sentence end first, then at a
// clause's (",", ";", ":", "、", "，"…), then between words. A cue shows
// while its words are said: from its first word's start (0.05 s before at most) to its last word's
// end (0.15 s after at most). Without the words' times each cue has its share of the narration's
// characters.
class CaptionTiming {
public:
    static constexpr int lineLength = 42;
    static constexpr int cueLines = 2;

    // The text's lines (CaptionLines::wrap): a line break in the text starts a new line, words
    // are kept whole where the script has them, and a word longer than a line is cut. Runs of
    // spaces become one; empty lines are dropped (a blank line would end a cue in either file
    // format).
    static QStringList lines(const QString& text, int width = lineLength);
    // The cues' texts of a narration.
    static QStringList cueTexts(const QString& text);
    // A cue's text and where it lies in the narration: from its first character up to the
    // next cue's.
    struct CueText {
        QString text;
        qsizetype from = 0;
        qsizetype to = 0;
    };
    static QList<CueText> cueRanges(const QString& text);
    // A cue timed by its words is held to these lengths and reading speeds where the speech
    // allows; one longer than longestCue shows line by line.
    static constexpr double shortestCue = 1;
    static constexpr double longestCue = 7;
    static constexpr double fastestReading = 20; // characters a second
    // A cue shows at most 0.05 s before its first word and 0.15 s after its last; these keep
    // inside both with room for how a player rounds its times.
    static constexpr double earliestBeforeWord = 0.03;
    static constexpr double latestAfterWord = 0.12;
    // The scene's cues, from its narration's start (after its lead) across its spoken length
    // (the whole span when nothing was spoken), never past its end. Cues timed by their words
    // show while they are said; the last one is held, into the silence before the scene's end,
    // up to a second and to 20 characters a second.
    static QList<CaptionCue> sceneCues(const NarrationSpan& scene);
    static QList<CaptionCue> cues(const QList<NarrationSpan>& scenes);

    // Where each scene's narration sits when clips of the given durations are joined with
    // crossfades of the given length (0: one after the other). A scene's captions end with
    // its clip, and at the latest where the next scene starts, so cues never overlap.
    static QList<NarrationSpan> spans(const QStringList& texts, const QList<double>& spoken,
                                      const QList<double>& durations, double crossfade);
};

} // namespace corvena
