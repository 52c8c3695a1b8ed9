/*
 * Paints single frames of a video by setting the time-dependent card values and leaving the
 * drawing to VideoCardPainter. frame() asks the timeline which scene a frame number shows, or
 * which two during a crossfade, and runs paintScene for each of them. A scene is built from the
 * bottom up: black, then the background, then the layers and the fade's black over both. The card
 * values travel by copy, so the caller's scenes stay as they were.
 */
#include "video_frame_painter.h"

#include "layer_schedule.h"
#include "scene_motion.h"
#include "video_card_painter.h"

#include <QPainter>

#include <algorithm>

namespace corvena {

SceneCardValues VideoFramePainter::videoCard(SceneCardValues values) {
    values.chrome = false;
    values.fullChart = true;
    values.footer.clear();
    return values;
}

void VideoFramePainter::paintBackground(QPainter& painter, const QRectF& frame,
                                        SceneCardValues values, double local, double duration,
                                        const AppTheme& theme, const FrameFormat& format,
                                        bool captions) {
    SceneMotion::apply(values, local, duration);
    VideoCardPainter::paintScaled(painter, frame, values, theme, format.design, captions,
                                  SceneCardPainter::Background);
}

void VideoFramePainter::paintLayers(QPainter& painter, const QRectF& frame, SceneCardValues values,
                                    double local, double duration, double brightness,
                                    const AppTheme& theme, const FrameFormat& format,
                                    bool captions) {
    values.opacity = LayerSchedule::opacity(local);
    SceneMotion::apply(values, local, duration);
    VideoCardPainter::paintScaled(painter, frame, values, theme, format.design, captions,
                                  SceneCardPainter::Content);
    // The fade darkens whatever is in the frame already, background included. A brightness of 0.75
    // lays black with alpha 64 over it (0.25 × 255 = 63.75, rounded); 1 draws nothing.
    if (brightness < 1)
        painter.fillRect(frame, QColor(0, 0, 0, qRound((1 - brightness) * 255)));
}

void VideoFramePainter::paintScene(QPainter& painter, const QRectF& frame,
                                   const SceneCardValues& values, double local, double duration,
                                   double brightness, const AppTheme& theme,
                                   const FrameFormat& format) {
    painter.fillRect(frame, Qt::black);
    paintBackground(painter, frame, values, local, duration, theme, format);
    paintLayers(painter, frame, values, local, duration, brightness, theme, format);
}

QImage VideoFramePainter::frame(const QSize& size, const QList<SceneCardValues>& scenes,
                                const FrameTimeline& timeline, int frame, const AppTheme& theme,
                                const FrameFormat& format) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    if (scenes.isEmpty())
        return image;
    // A frame number outside the video shows its first or last frame. The inner max keeps the
    // upper bound at 0 for a timeline without frames, as std::clamp needs its bounds in order.
    const FrameTimeline::Moment moment =
        timeline.at(std::clamp(frame, 0, std::max(0, timeline.frameCount() - 1)));
    const QRectF target(QPointF(0, 0), size);
    const int last = timeline.sceneCount() - 1;
    const auto scene = [&](QPainter& painter, const FrameTimeline::Shown& shown) {
        const double brightness = LayerSchedule::brightness(
            shown.local, timeline.duration(shown.scene), shown.scene == 0, shown.scene == last);
        // value() answers a default card for an index the list does not have, where at() would
        // assert.
        SceneCardValues values = scenes.value(shown.scene);
        values.drift = shown.scene;
        paintScene(painter, target, values, shown.local, timeline.duration(shown.scene), brightness,
                   theme, format);
    };
    // The painters set their own hints, as the native renderer paints them.
    QPainter painter(&image);
    scene(painter, moment.base);
    if (moment.incoming) {
        // The incoming scene is finished in an image of its own and blended once: at a mix of 0.25
        // each pixel is a quarter incoming and three quarters base. The image needs no fill, since
        // paintScene starts by painting it black.
        QImage incoming(size, QImage::Format_ARGB32_Premultiplied);
        QPainter over(&incoming);
        scene(over, *moment.incoming);
        over.end();
        painter.setOpacity(moment.mix);
        painter.drawImage(0, 0, incoming);
    }
    return image;
}

} // namespace corvena
