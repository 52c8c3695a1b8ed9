/*
 * Turns narration text and clip timings into timed captions. spans lays the clips along the
 * video's time line, and cues runs sceneCues over each span. A scene with measured pieces takes
 * its times from them; otherwise the text is wrapped, paired into cues and given time by character
 * count.
 */
#include "caption_timing.h"

#include "caption_lines.h"

#include <algorithm>

namespace corvena {

QStringList CaptionTiming::lines(const QString& text, int width) {
    return CaptionLines::wrap(text, width);
}

QStringList CaptionTiming::cueTexts(const QString& text) {
    const QStringList all = lines(text);
    QStringList texts;
    for (qsizetype i = 0; i < all.size(); i += cueLines)
        texts << all.mid(i, cueLines).join(QLatin1Char('\n'));
    return texts;
}

namespace {

QList<CaptionCue> spokenCues(const NarrationSpan& scene) {
    QList<CaptionCue> cues;
    double at = scene.start + scene.lead;
    for (qsizetype i = 0; i < scene.cueTexts.size(); ++i) {
        if (at >= scene.end)
            break;
        const double end = at + scene.cueSeconds[i];
        cues << CaptionCue{at, std::min(end, scene.end), scene.cueTexts[i]};
        at = end;
    }
    if (!cues.isEmpty()) {
        CaptionCue& last = cues.last();
        // A last cue of 60 characters starting at 10 s wants max(1, 60 / 20) = 3 s; if its piece
        // ends at 11.5 and the scene at 12.5, it is held until 12.5.
        const double wanted = std::max(CaptionTiming::shortestCue,
                                       double(last.text.size()) / CaptionTiming::fastestReading);
        last.end = std::min(scene.end, std::max(last.end, last.start + wanted));
    }
    return cues;
}

} // namespace

QList<CaptionCue> CaptionTiming::sceneCues(const NarrationSpan& scene) {
    // spokenCues indexes both lists together, so unequal counts fall back to sharing by
    // characters.
    if (!scene.cueTexts.isEmpty() && scene.cueTexts.size() == scene.cueSeconds.size())
        return spokenCues(scene);
    const QStringList texts = cueTexts(scene.text);
    qsizetype characters = 0;
    for (const QString& text : texts)
        characters += text.size();

    QList<CaptionCue> cues;
    if (characters == 0 || scene.end <= scene.start)
        return cues;
    // Without a measured narration the text has the whole scene; otherwise it has exactly the
    // time the voice takes.
    const double from = scene.start + scene.lead;
    const double length = scene.spoken > 0 ? scene.spoken : scene.end - from;
    qsizetype before = 0;
    for (const QString& text : texts) {
        // Cues of 30 and 10 characters over 8 s from 2 s show at 2–8 and 8–10; the running total
        // makes each start equal the end before it.
        const double start = from + length * double(before) / double(characters);
        before += text.size();
        const double end = from + length * double(before) / double(characters);
        if (start >= scene.end)
            break;
        cues << CaptionCue{start, std::min(end, scene.end), text};
    }
    return cues;
}

QList<CaptionCue> CaptionTiming::cues(const QList<NarrationSpan>& scenes) {
    QList<CaptionCue> cues;
    for (const NarrationSpan& scene : scenes)
        cues << sceneCues(scene);
    return cues;
}

QList<NarrationSpan> CaptionTiming::spans(const QStringList& texts, const QList<double>& spoken,
                                          const QList<double>& durations, double crossfade) {
    QList<NarrationSpan> spans;
    double start = 0;
    for (qsizetype i = 0; i < durations.size(); ++i) {
        // Durations 5 and 4 with a crossfade of 1 give spans 0–4 and 4–8: the first span ends
        // where the next clip starts, while the last keeps its full length. lead and the cue lists
        // keep their defaults.
        const double next = start + durations[i] - crossfade;
        double end = start + durations[i];
        if (i + 1 < durations.size())
            end = std::min(end, next);
        spans << NarrationSpan{texts.value(i), start, spoken.value(i), end};
        start = next;
    }
    return spans;
}

} // namespace corvena
