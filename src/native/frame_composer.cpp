#include "frame_composer.h"

#include "layer_schedule.h"
#include "yuv_frame.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

namespace corvena {

namespace {

// The photo at no more than the size that covers a frame: a camera's original would cost
// ten times the memory for nothing.
QImage decodeCover(const QByteArray& bytes, const QSize& frame) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && size.width() > frame.width() && size.height() > frame.height())
        reader.setScaledSize(size.scaled(frame, Qt::KeepAspectRatioByExpanding));
    return reader.read();
}

} // namespace

VideoScene VideoScene::card(SceneCardValues values, QByteArray imageBytes) {
    values.chrome = false;
    values.fullChart = true;
    values.footer.clear();
    values.image = QImage();
    return VideoScene{std::move(values), std::move(imageBytes)};
}

FrameComposer::FrameComposer(QList<VideoScene> scenes, FrameTimeline timeline,
                             const AppTheme& theme)
    : m_scenes(std::move(scenes))
    , m_timeline(std::move(timeline))
    , m_theme(theme) {
    for (qsizetype i = 0; i < m_scenes.size(); ++i)
        m_caches.push_back(std::make_unique<Cache>());
}

QImage FrameComposer::background(int scene) {
    Cache& cache = *m_caches[scene];
    const std::lock_guard guard(cache.lock);
    if (cache.background.isNull()) {
        SceneCardValues values = m_scenes[scene].values;
        if (values.hasImage && !m_scenes[scene].imageBytes.isEmpty())
            values.image = decodeCover(m_scenes[scene].imageBytes, frameSize);
        QImage image(frameSize, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        SceneCardPainter::paintScaled(painter, QRectF(QPointF(0, 0), frameSize), values, m_theme,
                                      designSize, SceneCardPainter::Background);
        painter.end();
        cache.background = image;
    }
    return cache.background;
}

QImage FrameComposer::sceneImage(int scene, double local) {
    QImage image = background(scene);
    image.detach();
    QPainter painter(&image);
    SceneCardValues values = m_scenes[scene].values;
    values.opacity = LayerSchedule::opacity(local);
    SceneCardPainter::paintScaled(painter, QRectF(QPointF(0, 0), frameSize), values, m_theme,
                                  designSize, SceneCardPainter::Content);
    const double shown = LayerSchedule::brightness(local, m_timeline.duration(scene), scene == 0,
                                                   scene == m_timeline.sceneCount() - 1);
    if (shown < 1)
        painter.fillRect(image.rect(), QColor(0, 0, 0, qRound((1 - shown) * 255)));
    return image;
}

bool FrameComposer::isStill(const FrameTimeline::Moment& moment) const {
    const int scene = moment.base.scene;
    return !moment.incoming &&
           LayerSchedule::still(moment.base.local, m_timeline.duration(scene), scene == 0,
                                scene == m_timeline.sceneCount() - 1);
}

QImage FrameComposer::image(int index) {
    const FrameTimeline::Moment moment = m_timeline.at(index);
    QImage image = sceneImage(moment.base.scene, moment.base.local);
    if (moment.incoming) {
        const QImage incoming = sceneImage(moment.incoming->scene, moment.incoming->local);
        QPainter painter(&image);
        painter.setOpacity(moment.mix);
        painter.drawImage(0, 0, incoming);
    }
    return image;
}

std::shared_ptr<const QByteArray> FrameComposer::still(int scene) {
    Cache& cache = *m_caches[scene];
    const std::lock_guard making(cache.stillLock);
    {
        const std::lock_guard guard(cache.lock);
        if (cache.still)
            return cache.still;
    }
    auto frame = std::make_shared<const QByteArray>(
        YuvFrame::fromImage(sceneImage(scene, LayerSchedule::settled)));
    const std::lock_guard guard(cache.lock);
    cache.still = frame;
    return frame;
}

std::shared_ptr<const QByteArray> FrameComposer::frame(int index) {
    const FrameTimeline::Moment moment = m_timeline.at(index);
    if (isStill(moment))
        return still(moment.base.scene);
    return std::make_shared<const QByteArray>(YuvFrame::fromImage(image(index)));
}

void FrameComposer::sent(int index) {
    for (int scene = 0; scene < m_timeline.sceneCount(); ++scene) {
        if (m_timeline.lastFrame(scene) > index)
            break;
        Cache& cache = *m_caches[scene];
        const std::lock_guard guard(cache.lock);
        cache.background = QImage();
        cache.still.reset();
    }
}

} // namespace corvena
