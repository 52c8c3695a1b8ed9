#include "scene_preview.h"

#include "scene_image_cache.h"

#include <QEasingCurve>
#include <QPainter>

namespace corvena {

ScenePreview::ScenePreview(SceneImageCache& images, const AppTheme& theme, QWidget* parent)
    : QWidget(parent)
    , m_images(images)
    , m_theme(theme) {
    setObjectName(QStringLiteral("scenePreview"));
    setMinimumSize(160, 90);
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
    values.hasImage = scene.hasImage();
    values.image = image;
    return values;
}

void ScenePreview::setScene(const Scene& scene) {
    if (m_scene && *m_scene == scene)
        return; // playback refreshes every frame; nothing to redraw
    const bool another = m_scene && m_scene->id != scene.id;
    if (another && isVisible()) {
        m_outgoing = snapshot();
        m_fade.stop();
        m_fade.start();
    }
    m_scene = scene;
    if (scene.hasImage())
        m_images.request(scene.imageUrl);
    update();
}

QRectF ScenePreview::cardRect() const {
    // The largest 16:9 box that fits, centred.
    const QSizeF room = size();
    QSizeF card(room.width(), room.width() * 9.0 / 16.0);
    if (card.height() > room.height())
        card = QSizeF(room.height() * 16.0 / 9.0, room.height());
    return QRectF(QPointF((room.width() - card.width()) / 2, (room.height() - card.height()) / 2),
                  card);
}

QPixmap ScenePreview::snapshot() const {
    QPixmap pixmap(size() * devicePixelRatioF());
    pixmap.setDevicePixelRatio(devicePixelRatioF());
    pixmap.fill(Qt::transparent);
    if (m_scene) {
        QPainter painter(&pixmap);
        const QImage image = m_scene->hasImage() ? m_images.cached(m_scene->imageUrl) : QImage();
        SceneCardPainter::paintScaled(painter, cardRect(), cardValues(*m_scene, image), m_theme,
                                      designSize);
    }
    return pixmap;
}

QImage ScenePreview::cover() {
    // Cropped and scaled once per picture and card size, not on every paint.
    if (!m_scene || !m_scene->hasImage())
        return {};
    const QSize size = cardRect().size().toSize();
    if (m_coverAddress != m_scene->imageUrl || m_coverSize != size || m_cover.isNull()) {
        m_coverAddress = m_scene->imageUrl;
        m_coverSize = size;
        m_cover = SceneCardPainter::coverImage(m_images.cached(m_scene->imageUrl), size);
    }
    return m_cover;
}

void ScenePreview::paintEvent(QPaintEvent*) {
    if (!m_scene)
        return;
    QPainter painter(this);
    const QImage image = cover();
    const SceneCardValues values = cardValues(*m_scene, image);
    if (!fading()) {
        SceneCardPainter::paintScaled(painter, cardRect(), values, m_theme, designSize);
        return;
    }
    const qreal t = m_fade.currentValue().toReal();
    painter.setOpacity(1 - t);
    painter.drawPixmap(0, 0, m_outgoing);
    painter.setOpacity(QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t));
    SceneCardPainter::paintScaled(painter, cardRect(), values, m_theme, designSize);
}

} // namespace corvena
