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
};

struct RenderResult {
    QString path;
    double seconds = 0;
    qint64 bytes = 0;
    // Where each scene's narration sits in the video, for its captions.
    QList<NarrationSpan> narration;
    // What the render left out and said so (a music file that could not be read, …).
    QStringList warnings;
};

// What a render is asked for beside its scenes. Every renderer reads what it can honour; the
// render client refuses what the chosen one cannot.
struct RenderOptions {
    QString format = QStringLiteral("16:9"); // "16:9", "9:16" or "1:1"; native only
    bool burnCaptions = false;               // captions drawn into the frames; native only
    int jobs = 1;                            // FFmpeg: scenes narrated and encoded at a time
    std::optional<MusicBed> music;           // native only: a bed under the narration
};

} // namespace corvena
