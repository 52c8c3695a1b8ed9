#pragma once

#include "paint/frame_timeline.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvena {

// The one FFmpeg run of a native render: raw 4:2:0 frames on standard input, each scene's
// narration as a file, encoded at the other renderers' settings. Audio is AAC at 48 kHz
// stereo; each scene's narration is padded with silence to the scene's length and the scenes
// cross-fade like the pictures, so narration stays with its scene.
struct VideoEncode {
    static constexpr int sampleRate = 48000;

    // The audio graph; its output is labelled [audio].
    static QString audioGraph(const QList<std::optional<QString>>& narration,
                              const FrameTimeline& timeline);
    static QStringList arguments(const QList<std::optional<QString>>& narration,
                                 const FrameTimeline& timeline, const QString& output,
                                 QSize frame = {1920, 1080});
};

} // namespace corvena
