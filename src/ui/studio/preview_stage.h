#pragma once

#include "models/scene.h"
#include "paint/app_theme.h"

#include <QWidget>

namespace corvena {

class SceneImageCache;
class SceneVideoFrames;
class ScenePreview;
class Transport;

// The centre of the studio: the selected scene's card at 16:9 and, under it, the transport.
class PreviewStage : public QWidget {
    Q_OBJECT

public:
    PreviewStage(SceneImageCache& images, SceneVideoFrames& videos, const AppTheme& theme,
                 QWidget* parent = nullptr);

    void setValues(const Scene& scene, double playhead, double total, bool playing);
    // The whole plan and the video's shape, so the preview shows the video's own frames.
    void setVideo(const QList<Scene>& scenes, const QString& format);

    ScenePreview* preview() const { return m_preview; }
    Transport* transport() const { return m_transport; }

Q_SIGNALS:
    void scrub(double seconds);
    void toggle();

private:
    ScenePreview* m_preview;
    QList<Scene> m_scenes;
    QString m_format = QStringLiteral("16:9");
    Transport* m_transport;
};

} // namespace corvena
