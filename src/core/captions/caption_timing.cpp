#include "caption_timing.h"

#include "caption_lines.h"

#include <algorithm>

namespace corvena {

QStringList CaptionTiming::lines(const QString& text, int width) {
    return CaptionLines::wrap(text, width);
}

QList<CaptionCue> CaptionTiming::sceneCues(const NarrationSpan& scene) {
    const QStringList all = lines(scene.text);
    QStringList texts;
    for (qsizetype i = 0; i < all.size(); i += cueLines)
        texts << all.mid(i, cueLines).join(QLatin1Char('\n'));
    qsizetype characters = 0;
    for (const QString& text : texts)
        characters += text.size();

    QList<CaptionCue> cues;
    if (characters == 0 || scene.end <= scene.start)
        return cues;
    // Without a measured narration the text has the whole scene; otherwise it has exactly the
    // time the voice takes.
    const double length = scene.spoken > 0 ? scene.spoken : scene.end - scene.start;
    qsizetype before = 0;
    for (const QString& text : texts) {
        const double start = scene.start + length * double(before) / double(characters);
        before += text.size();
        const double end = scene.start + length * double(before) / double(characters);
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
