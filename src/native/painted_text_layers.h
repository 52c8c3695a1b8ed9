#pragma once

#include "paint/app_theme.h"
#include "render/text_layers.h"

namespace corvena {

// The card's layers drawn by the native renderer's own painters, each alone on a transparent
// frame: the accent bar (shown throughout), then the kicker, the headline, the chart and the
// subtitle, each with the fade the native video gives it (LayerSchedule). Laid out as the
// native frame lays them out, so both runtimes show the same lines; burned captions are drawn by
// the caption painter into pictures of their band alone, one for each cue (and word).
class PaintedTextLayers final : public TextLayers {
public:
    explicit PaintedTextLayers(const AppTheme& theme = AppTheme::dark());

    QSize frameOf(const QString& format) const override;
    Drawn draw(const RenderScene& scene, const QString& format, bool burnCaptions,
               const QString& pathPrefix) const override;
    QList<Caption> drawCaptions(const RenderScene& scene, const QList<CaptionCue>& cues,
                                const QString& format, bool words,
                                const QString& pathPrefix) const override;

private:
    const AppTheme& m_theme;
};

} // namespace corvena
