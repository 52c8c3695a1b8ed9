#pragma once

#include "paint/app_theme.h"
#include "render/text_layers.h"

namespace corvena {

// The card's layers drawn by the native renderer's own painters, each alone on a transparent
// frame: the accent bar (shown throughout), then the kicker, the headline, the chart and the
// subtitle, each with the fade the native video gives it (LayerSchedule). Laid out as the
// native frame lays them out, so both runtimes show the same lines.
class PaintedTextLayers final : public TextLayers {
public:
    explicit PaintedTextLayers(const AppTheme& theme = AppTheme::dark());

    QSize frameOf(const QString& format) const override;
    Drawn draw(const RenderScene& scene, const QString& format,
               const QString& pathPrefix) const override;

private:
    const AppTheme& m_theme;
};

} // namespace corvena
