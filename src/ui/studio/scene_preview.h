#pragma once

#include "models/scene.h"
#include "paint/app_theme.h"
#include "paint/frame_format.h"
#include "paint/scene_card_painter.h"

#include <QHash>
#include <QPixmap>
#include <QVariantAnimation>
#include <QWidget>

namespace corvena {

class SceneImageCache;
class SceneVideoFrames;

// The video's frame, in the project's shape, as the native renderer composes it and scaled to the
// room it has, texts in proportion (the frame's own design size). While playing it shows the
// video at the playhead (layer fades, the crossfade between scenes, the video's fade in and
// out); paused, the selected scene with its layers shown. A scene's video background shows its
// frame at that moment once decoded (SceneVideoFrames), the photo or card until then. Another scene
// cross-fades in over 350 ms; edits to the same scene redraw it at once.
class ScenePreview : public QWidget {
    Q_OBJECT

public:
    static constexpr int fadeMs = 350;

    ScenePreview(SceneImageCache& images, SceneVideoFrames& videos, const AppTheme& theme,
                 QWidget* parent = nullptr);

    void setScene(const Scene& scene);
    // The whole plan, the playhead (the studio's time), whether it plays, and the shape.
    void setVideo(const QList<Scene>& scenes, double playhead, bool playing, const QString& format);
    // What the preview shows now, at `size` (the card's own size when empty).
    QImage frameImage(QSize size = {}) const;
    // The video's frame number the playhead stands at (the studio lays scenes end to end, the
    // video overlaps them by the crossfade).
    static int videoFrame(const QList<Scene>& scenes, double playhead);
    bool fading() const { return m_fade.state() == QAbstractAnimation::Running; }
    QRectF cardRect() const;
    static SceneCardValues cardValues(const Scene& scene, const QImage& image);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap snapshot() const;
    QImage cover(const QString& address, const QSize& size) const;
    // local: the scene's time when it is shown, for its video background's frame.
    SceneCardValues videoValues(const Scene& scene, const QSize& size,
                                std::optional<double> local) const;

    SceneImageCache& m_images;
    SceneVideoFrames& m_videos;
    const AppTheme& m_theme;
    std::optional<Scene> m_scene;
    QList<Scene> m_scenes;
    double m_playhead = 0;
    bool m_playing = false;
    FrameFormat m_format = FrameFormat::wide();
    mutable QHash<QString, QImage> m_covers; // each photo cropped to the frame once per size
    QPixmap m_outgoing;
    QVariantAnimation m_fade;
};

} // namespace corvena
