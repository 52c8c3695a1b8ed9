#include "painted_text_layers.h"

#include "card_values.h"
#include "paint/frame_format.h"
#include "paint/layer_schedule.h"
#include "paint/video_card_painter.h"
#include "paint/video_frame_painter.h"
#include "platform/errors.h"

#include <QImage>
#include <QPainter>

namespace corvena {

namespace {

using Opacity = SceneCardValues::Opacity;

// One layer: its file's name, which part of the card it shows, and when it fades in.
struct Part {
    const char* name;
    qreal Opacity::*shown; // none: the accent bar
    double fadeStart;
    double fadeLength;
};

// The fades of LayerSchedule::opacity: kicker 0.3 s, headline 0.45 s, chart and subtitle
// after 0.35 s over 0.4 s.
const Part parts[] = {
    {"bar", nullptr, 0, 0},
    {"kicker", &Opacity::title, 0, 0.3},
    {"headline", &Opacity::headline, 0, 0.45},
    {"chart", &Opacity::chart, 0.35, 0.4},
    {"subtitle", &Opacity::subtitle, 0.35, 0.4},
};

bool present(const SceneCardValues& values, const Part& part) {
    if (part.shown == &Opacity::title)
        return !values.title.isEmpty();
    if (part.shown == &Opacity::headline)
        return !values.headline.isEmpty();
    if (part.shown == &Opacity::chart)
        return SceneCardPainter::showsChart(values);
    if (part.shown == &Opacity::subtitle)
        return !values.subtitle.isEmpty();
    return true;
}

} // namespace

PaintedTextLayers::PaintedTextLayers(const AppTheme& theme)
    : m_theme(theme) {}

QSize PaintedTextLayers::frameOf(const QString& format) const {
    const std::optional<FrameFormat> shape = FrameFormat::named(format);
    return shape ? shape->frame : QSize();
}

TextLayers::Drawn PaintedTextLayers::draw(const RenderScene& scene, const QString& format,
                                          const QString& pathPrefix) const {
    const std::optional<FrameFormat> shape = FrameFormat::named(format);
    if (!shape)
        throw RenderException(QStringLiteral("the format %1 is not 16:9, 9:16 or 1:1").arg(format));
    SceneCardValues values = VideoFramePainter::videoCard(videoCardValues(scene, false));
    values.hasImage = false; // only the layers: FFmpeg lays its own ground
    Drawn drawn;
    drawn.frame = shape->frame;
    const QRectF frame(QPointF(0, 0), shape->frame);
    for (const Part& part : parts) {
        if (!present(values, part))
            continue;
        SceneCardValues alone = values;
        alone.opacity = Opacity{0, 0, 0, 0};
        alone.opacity.bar = part.shown ? 0 : 1;
        if (part.shown)
            alone.opacity.*part.shown = 1;
        QImage image(shape->frame, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            VideoCardPainter::paintScaled(painter, frame, alone, m_theme, shape->design, false,
                                          SceneCardPainter::Content);
        }
        const QString file = pathPrefix + QLatin1String(part.name) + QStringLiteral(".png");
        if (!image.save(file, "PNG"))
            throw RenderException(QStringLiteral("cannot write %1").arg(file));
        drawn.layers << Layer{file, part.fadeStart, part.fadeLength};
    }
    return drawn;
}

} // namespace corvena
