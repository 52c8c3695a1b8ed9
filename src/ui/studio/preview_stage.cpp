/*
 * Stacks the scene preview over the transport and hands both the same playhead and playing state.
 * setVideo only stores the plan and the format, which reach the preview with the next setValues,
 * so call setVideo first when both change.
 */
#include "preview_stage.h"

#include "scene_preview.h"
#include "transport.h"

#include <QVBoxLayout>

namespace corvena {

PreviewStage::PreviewStage(SceneImageCache& images, SceneVideoFrames& videos, const AppTheme& theme,
                           QWidget* parent)
    : QWidget(parent)
    , m_preview(new ScenePreview(images, videos, theme, this))
    , m_transport(new Transport(theme, this)) {
    setObjectName(QStringLiteral("previewStage"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 16);
    layout->setSpacing(16);
    // The stretch gives the preview the spare height.
    layout->addWidget(m_preview, 1);
    layout->addWidget(m_transport);
    // The transport's signals are passed on unchanged; the stage itself moves and starts nothing.
    connect(m_transport, &Transport::scrub, this, &PreviewStage::scrub);
    connect(m_transport, &Transport::toggle, this, &PreviewStage::toggle);
}

void PreviewStage::setValues(const Scene& scene, double playhead, double total, bool playing) {
    m_preview->setScene(scene);
    m_preview->setVideo(m_scenes, playhead, playing, m_format);
    m_transport->setValues(playhead, total, playing);
}

void PreviewStage::setVideo(const QList<Scene>& scenes, const QString& format) {
    m_scenes = scenes;
    m_format = format;
}

} // namespace corvena
