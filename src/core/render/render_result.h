#pragma once

#include "captions/caption_timing.h"
#include "models/music_bed.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvena {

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

    QString format = QStringLiteral("16:9"); // "16:9", "9:16" or "1:1"; painted runtimes only
    bool burnCaptions = false; // captions drawn into the frames; painted runtimes only
    // "plain", or "words": burned captions draw the word being said in the scene's accent.
    static QStringList captionStyles() { return {"plain", "words"}; }
    bool highlightWords = false;   // "words"
    int jobs = 1;                  // FFmpeg: scenes narrated and encoded at a time
    std::optional<MusicBed> music; // a bed under the narration
    // The render leaves its work files (clips, narration, lists) in the render folder for a
    // look at them, finished or failed; else only the finished video stays.
    bool keepWork = false;
    bool motion = true; // off: every scene a still card after its fades; native only
};

} // namespace corvena
