#pragma once

#include "captions/caption_timing.h"
#include "render/render_scene.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace corvena {

class RenderJob;

// A scene's narration clip (none without text or voice) and the length the scene then lasts.
struct SceneNarration {
    std::optional<QString> clip;
    double length = 0;
    QString text;      // what is spoken: the headline and the subtitle, joined with ". "
    double spoken = 0; // the clip's measured length
    // Silence before the voice in its scene: a later scene's narration starts after the
    // crossfade into it, so its first syllable is not faded.
    double lead = 0;
    // When each word of the text is said, from the clip's start; empty when the voice did
    // not tell (the captions then share the spoken time by characters).
    SpokenWords words;
};

// Where each scene's narration sits in a video of these scene lengths and crossfade: the spans
// of CaptionTiming with each scene's lead and spoken cues.
QList<NarrationSpan> narrationSpans(const QList<SceneNarration>& scenes,
                                    const QList<double>& durations, double crossfade);

// Synthesizes the narration of scene `index` into basePath (its files are remembered among the
// job's) as one utterance, or sentence by sentence for a voice that does not time its words
// (SentenceNarration), and times the scene by it, as every renderer does:
// the longest of its seconds, the narration with its lead and tail, and 1.5. A later scene's
// narration starts after the crossfade into it (its lead), and a scene followed by another
// keeps the crossfade's length after its narration (its tail), so no word is faded; the last
// scene's tail is 0.3 s. Safe to run for several scenes at once. crossfades: false for a renderer
// whose scenes follow each other without overlap (the composer), which needs neither.
QCoro::Task<SceneNarration> narrateScene(RenderJob& job, RenderScene scene, QString basePath,
                                         int index, bool crossfades = true);

// Lists the system's voices once, before scenes are narrated side by side: then each scene asks
// the voice in the order it started. espeak-ng's library carries its state from one utterance to
// the next, so the order decides the last samples of each, and a render would differ with the
// number of scenes at a time. A failure is left for the scenes' narration to report.
QCoro::Task<void> prepareNarration(RenderJob& job);

} // namespace corvena
