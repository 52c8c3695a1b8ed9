#pragma once

#include "app_theme.h"
#include "frame_format.h"
#include "frame_timeline.h"
#include "scene_card_painter.h"

#include <QImage>
#include <QList>
#include <QRectF>

class QPainter;

namespace corvena {

// One moment of a video, the way the native renderer composes its frames: each scene's
// background and photo over the whole frame, its layers on their fade schedule, the video's
// fade in and out, and the crossfade between scenes. It paints straight at any size, so the
// studio's preview shows the frame the video will have, its texts in proportion.
class VideoFramePainter {
public:
    // A scene's card values as a video draws them: no studio chrome, the full-size chart.
    static SceneCardValues videoCard(SceneCardValues values);

    // The scene's background (fill, glow, photo where its drift has taken it) at `local`
    // seconds into a scene of `duration` seconds.
    static void paintBackground(QPainter& painter, const QRectF& frame, SceneCardValues values,
                                double local, double duration, const AppTheme& theme,
                                const FrameFormat& format, bool captions = false);
    // The scene's layers over its background (already painted in frame), at `local` seconds
    // into it, then the black of the video's fade in or out.
    static void paintLayers(QPainter& painter, const QRectF& frame, SceneCardValues values,
                            double local, double duration, double brightness, const AppTheme& theme,
                            const FrameFormat& format, bool captions = false);
    // One scene alone, background and layers, at `local` seconds into it.
    static void paintScene(QPainter& painter, const QRectF& frame, const SceneCardValues& values,
                           double local, double duration, double brightness, const AppTheme& theme,
                           const FrameFormat& format);
    // Frame `frame` of the video of these scenes (their video cards, photos in `image`; each
    // scene's drift is its place in the list).
    static QImage frame(const QSize& size, const QList<SceneCardValues>& scenes,
                        const FrameTimeline& timeline, int frame, const AppTheme& theme,
                        const FrameFormat& format);
};

} // namespace corvena
