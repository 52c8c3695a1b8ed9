#pragma once

#include "models/scene.h"
#include "paint/app_theme.h"
#include "paint/scene_card_painter.h"

#include <QPixmap>
#include <QVariantAnimation>
#include <QWidget>

namespace corvena {

class SceneImageCache;

// The live 16:9 card of the selected scene, its texts in proportion to its size: it is drawn as
// at designSize (the card of the default 1280 × 820 window) and scaled to the room it has.
// Another scene cross-fades in over 350 ms; edits to the same scene redraw it at once.
class ScenePreview : public QWidget {
    Q_OBJECT

public:
    static constexpr int fadeMs = 350;
    static constexpr QSizeF designSize{600, 337.5};

    ScenePreview(SceneImageCache& images, const AppTheme& theme, QWidget* parent = nullptr);

    void setScene(const Scene& scene);
    bool fading() const { return m_fade.state() == QAbstractAnimation::Running; }
    QRectF cardRect() const;
    static SceneCardValues cardValues(const Scene& scene, const QImage& image);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap snapshot() const;
    QImage cover();

    SceneImageCache& m_images;
    const AppTheme& m_theme;
    std::optional<Scene> m_scene;
    QPixmap m_outgoing;
    QString m_coverAddress;
    QSize m_coverSize;
    QImage m_cover;
    QVariantAnimation m_fade;
};

} // namespace corvena
