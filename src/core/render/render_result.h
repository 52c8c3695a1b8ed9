#pragma once

#include "captions/caption_timing.h"
#include "models/music_bed.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvena {

// A scene's narration clip (none without text or voice) and the length the scene then lasts.
struct SceneNarration {
    std::optional<QString> clip;
    double length = 0;
    QString text;      // what is spoken: the headline and the subtitle, joined with ". "
    double spoken = 0; // the clip's measured length
    // Silence before the voice in its scene: a later scene's narration starts after the
    // crossfade into it, so its first syllable is not faded.
    double lead = 0;
    // Each cue as spoken when the narration was synthesised cue by cue (CueNarration).
    QStringList cueTexts;
    QList<double> cueSeconds;
};

// Where each scene's narration sits in a video of these scene lengths and crossfade: the spans
// of CaptionTiming with each scene's lead and spoken cues.
QList<NarrationSpan> narrationSpans(const QList<SceneNarration>& scenes,
                                    const QList<double>& durations, double crossfade);

struct RenderResult {
    QString path;
    double seconds = 0;
    qint64 bytes = 0;
    // Where each scene's narration sits in the video, for its captions.
    QList<NarrationSpan> narration;
    // What the render went on without, and said so, each naming its scene where it has one
    // ("scene 2: the photo …", a music file that could not be read).
    QStringList warnings;
};

// What a render is asked for beside its scenes. Every renderer reads what it can honour; the
// render client refuses what the chosen one cannot.
struct RenderOptions {
    // The video's shapes, wide first.
    static QStringList formats() { return {"16:9", "9:16", "1:1"}; }

    QString format = QStringLiteral("16:9"); // "16:9", "9:16" or "1:1"; native only
    bool burnCaptions = false;               // captions drawn into the frames; native only
    int jobs = 1;                            // FFmpeg: scenes narrated and encoded at a time
    std::optional<MusicBed> music;           // a bed under the narration
};

} // namespace corvena
