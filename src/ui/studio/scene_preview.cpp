/*
 * Composes the studio's preview picture and paints it centred in the widget. setScene and setVideo
 * store the selected scene and the plan, ask for the photos and schedule a repaint; paintEvent
 * then has frameImage build the card values and hand them to VideoFramePainter. Photos and clip
 * frames may not be there yet: a paint uses what is held, and the loaded signals of the two
 * sources bring another paint. A change of the selected scene while paused blends a snapshot of
 * the old picture into the new one.
 */
#include "scene_preview.h"

#include "paint/layer_schedule.h"
#include "paint/scene_motion.h"
#include "paint/video_frame_painter.h"
#include "scene_image_cache.h"
#include "scene_video_frames.h"

#include <QEasingCurve>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace corvena {

ScenePreview::ScenePreview(SceneImageCache& images, SceneVideoFrames& videos, const AppTheme& theme,
                           QWidget* parent)
    : QWidget(parent)
    , m_images(images)
    , m_videos(videos)
    , m_theme(theme) {
    setObjectName(QStringLiteral("scenePreview"));
    setMinimumSize(160, 90);
    // The fade's value is the progress t that paintEvent reads; each step only schedules a
    // repaint. At the end the old picture is dropped, as it is as large as the widget.
    m_fade.setStartValue(0.0);
    m_fade.setEndValue(1.0);
    m_fade.setDuration(fadeMs);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(&m_fade, &QVariantAnimation::finished, this, [this] {
        m_outgoing = QPixmap();
        update();
    });
    connect(&m_images, &SceneImageCache::loaded, this, [this](const QString& address) {
        if (m_scene && m_scene->imageUrl == address)
            update();
    });
    // A clip counts if any scene of the plan uses it, not just the selected one, since playback
    // can be showing another scene.
    connect(&m_videos, &SceneVideoFrames::loaded, this, [this](const QString& path) {
        const auto shows = [&path](const Scene& scene) { return scene.videoUrl == path; };
        if ((m_scene && shows(*m_scene)) || std::any_of(m_scenes.cbegin(), m_scenes.cend(), shows))
            update();
    });
}

SceneCardValues ScenePreview::cardValues(const Scene& scene, const QImage& image) {
    SceneCardValues values;
    values.type = scene.type;
    values.title = scene.title;
    values.headline = scene.headline;
    values.subtitle = scene.subtitle;
    values.accent = QColor::fromRgba(scene.accent);
    for (const ChartDatum& point : scene.chartData)
        values.chart << MiniBarPoint{point.label, point.value};
    // Taken from the scene, not from the image passed in, so it can be true while the image is
    // still null because the photo has not arrived.
    values.hasImage = scene.hasImage();
    values.image = image;
    return values;
}

void ScenePreview::setScene(const Scene& scene) {
    if (m_scene && *m_scene == scene)
        return; // playback refreshes every frame; nothing to redraw
    const bool another = m_scene && m_scene->id != scene.id;
    // While playing, the video's own crossfade moves from scene to scene.
    if (another && isVisible() && !m_playing) {
        // The snapshot must be taken before m_scene is replaced below, since it renders the scene
        // held now. The stop makes a fade under way begin again from 0, as start does nothing on a
        // running animation; a fade cut short emits no finished, so the new snapshot is not
        // dropped.
        m_outgoing = snapshot();
        m_fade.stop();
        m_fade.start();
    }
    m_scene = scene;
    if (scene.hasImage())
        m_images.request(scene.imageUrl);
    update();
}

void ScenePreview::setVideo(const QList<Scene>& scenes, double playhead, bool playing,
                            const QString& format) {
    // A format name that is not known falls back to the wide shape.
    const FrameFormat shape = FrameFormat::named(format).value_or(FrameFormat::wide());
    // Compared with the old fields, so this has to come before they are overwritten. A new
    // playhead or plan counts as movement only while playing; a switch between playing and paused,
    // or another shape, repaints in either state.
    const bool moving = playing && (playhead != m_playhead || scenes != m_scenes);
    const bool changed = moving || playing != m_playing || shape.name != m_format.name;
    m_scenes = scenes;
    m_playhead = playhead;
    m_playing = playing;
    m_format = shape;
    // Asks for the photos of the whole plan, so that they can be loaded before playback reaches
    // their scenes.
    for (const Scene& scene : scenes) {
        if (scene.hasImage())
            m_images.request(scene.imageUrl);
    }
    if (changed)
        update();
}

QRectF ScenePreview::cardRect() const {
    // The largest box of the video's shape that fits, centred.
    const QSizeF room = size();
    // The width is tried first. With a 16:9 frame in a 1000 x 500 widget that gives a height of
    // 562.5, which is too tall, so the height decides: about 889 x 500, placed 55.6 from the left.
    const qreal aspect = qreal(m_format.frame.width()) / m_format.frame.height();
    QSizeF card(room.width(), room.width() / aspect);
    if (card.height() > room.height())
        card = QSizeF(room.height() * aspect, room.height());
    return QRectF(QPointF((room.width() - card.width()) / 2, (room.height() - card.height()) / 2),
                  card);
}

// Finds the last scene that starts at or before the playhead and carries the time within it over
// to the video's timeline. With scenes at 0 to 4 and 4 to 8 and the playhead at 5, that is 1 s
// into the second scene, wherever the timeline starts it. A playhead before the first start gives
// the first scene's beginning.
int ScenePreview::videoFrame(const QList<Scene>& scenes, double playhead) {
    QList<double> durations;
    int at = 0;
    double local = 0;
    for (qsizetype i = 0; i < scenes.size(); ++i) {
        durations << std::max(0.1, scenes[i].endSeconds - scenes[i].startSeconds);
        if (playhead >= scenes[i].startSeconds) {
            at = int(i);
            local = playhead - scenes[i].startSeconds;
        }
    }
    if (durations.isEmpty())
        return 0;
    const FrameTimeline timeline(durations);
    const double seconds = timeline.start(at) + std::clamp(local, 0.0, timeline.duration(at));
    // At the very end the rounding can reach the frame count, one past the last frame. The inner
    // max keeps the upper bound from falling below 0, which std::clamp does not allow.
    return std::clamp(int(std::lround(seconds * FrameTimeline::fps)), 0,
                      std::max(0, timeline.frameCount() - 1));
}

QImage ScenePreview::cover(const QString& address, const QSize& size) const {
    // Cropped and scaled once per picture and frame size, not on every paint.
    const QString key = address + QLatin1Char('@') + QString::number(size.width()) +
                        QLatin1Char('x') + QString::number(size.height());
    auto found = m_covers.find(key);
    if (found == m_covers.end()) {
        // A photo not loaded yet is not stored, so the next paint looks for it again.
        const QImage image = m_images.cached(address);
        if (image.isNull())
            return {};
        // Sizes pile up while the window is resized. The check runs before the insert, so at most
        // 33 covers are held; the 34th empties the cache first.
        if (m_covers.size() > 32)
            m_covers.clear();
        found = m_covers.insert(key, SceneCardPainter::coverImage(image, size));
    }
    return *found;
}

// Without a local time the scene is not on this frame, and no clip frame is requested for it.
SceneCardValues ScenePreview::videoValues(const Scene& scene, const QSize& size,
                                          std::optional<double> local) const {
    SceneCardValues values = VideoFramePainter::videoCard(
        cardValues(scene, scene.hasImage() ? cover(scene.imageUrl, size) : QImage()));
    values.motion = scene.motion;
    // The small addition absorbs floating-point error: a time that comes out as 2.9999999 frames
    // counts as frame 3, not 2.
    if (local && !scene.videoUrl.isEmpty()) {
        // The clip's frame of this moment, as the native renderer takes it; only asked for here,
        // decoded on the frames' worker.
        const int frame = int(std::floor(*local * FrameTimeline::fps + 1e-6));
        // The request does not wait. The lookup after it may return an earlier frame of the clip
        // or none, in which case the photo or card set above stays until a loaded signal repaints.
        m_videos.request(scene.videoUrl, frame, size);
        const QImage shown = m_videos.frame(scene.videoUrl, frame, size);
        if (!shown.isNull()) {
            values.image = shown;
            values.hasImage = true;
            values.motion = false; // the video moves; it does not drift as well
        }
    }
    return values;
}

QImage ScenePreview::frameImage(QSize size) const {
    if (size.isEmpty())
        size = cardRect().size().toSize();
    // Callers get a null image when there is no scene or no room to draw in.
    if (size.isEmpty() || !m_scene)
        return {};
    if (m_playing && !m_scenes.isEmpty()) {
        QList<double> durations;
        for (const Scene& scene : m_scenes)
            durations << std::max(0.1, scene.endSeconds - scene.startSeconds);
        const FrameTimeline timeline(durations);
        const int frame =
            std::clamp(videoFrame(m_scenes, m_playhead), 0, std::max(0, timeline.frameCount() - 1));
        // The scenes this frame shows, at their own times.
        const FrameTimeline::Moment moment = timeline.at(frame);
        // Every scene gets an entry, shown or not, because the timeline refers to scenes by their
        // index in this list.
        QList<SceneCardValues> scenes;
        for (qsizetype i = 0; i < m_scenes.size(); ++i) {
            std::optional<double> local;
            if (moment.base.scene == i)
                local = moment.base.local;
            else if (moment.incoming && moment.incoming->scene == i)
                local = moment.incoming->local;
            scenes << videoValues(m_scenes[i], size, local);
        }
        return VideoFramePainter::frame(size, scenes, timeline, frame, m_theme, m_format);
    }
    // Paused: the selected scene with every layer shown, as its settled frames are.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    const double duration = std::max(0.1, m_scene->endSeconds - m_scene->startSeconds);
    // The playhead may stand outside the selected scene, so it is held to the scene's own span:
    // for a scene from 4 to 8 and a playhead at 10, the clip is shown at 4 s.
    SceneCardValues values =
        videoValues(*m_scene, size, std::clamp(m_playhead - m_scene->startSeconds, 0.0, duration));
    // The drift follows the scene's place in the plan, which the selected scene does not carry
    // itself, so it is looked up by id.
    for (qsizetype i = 0; i < m_scenes.size(); ++i) {
        if (m_scenes[i].id == m_scene->id)
            values.drift = int(i);
    }
    VideoFramePainter::paintScene(painter, QRectF(QPointF(0, 0), size), values,
                                  SceneMotion::settled(values), duration, 1, m_theme, m_format);
    return image;
}

QPixmap ScenePreview::snapshot() const {
    // Made in device pixels but drawn in logical ones: 800 x 450 at a ratio of 2 is a pixmap of
    // 1600 x 900. What lies outside the card stays transparent.
    QPixmap pixmap(size() * devicePixelRatioF());
    pixmap.setDevicePixelRatio(devicePixelRatioF());
    pixmap.fill(Qt::transparent);
    if (m_scene) {
        QPainter painter(&pixmap);
        const QRectF card = cardRect();
        painter.drawImage(card, frameImage((card.size() * devicePixelRatioF()).toSize()));
    }
    return pixmap;
}

void ScenePreview::paintEvent(QPaintEvent*) {
    if (!m_scene)
        return;
    QPainter painter(this);
    const QRectF card = cardRect();
    // Rendered at the screen's real pixels, so a high-density display does not get an enlarged
    // picture.
    const QImage frame = frameImage((card.size() * devicePixelRatioF()).toSize());
    if (!fading()) {
        painter.drawImage(card, frame);
        return;
    }
    const qreal t = m_fade.currentValue().toReal();
    painter.setOpacity(1 - t);
    painter.drawPixmap(0, 0, m_outgoing);
    // The new picture rises faster than the old one goes: at t = 0.5 the old is at 0.5 and the new
    // already at 0.875, which limits how far the background shows through midway.
    painter.setOpacity(QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t));
    painter.drawImage(card, frame);
}

} // namespace corvena
