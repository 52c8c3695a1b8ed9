#include "painted_text_layers.h"

#include "card_values.h"
#include "paint/caption_painter.h"
#include "paint/frame_format.h"
#include "paint/layer_schedule.h"
#include "paint/video_card_painter.h"
#include "paint/video_frame_painter.h"
#include "platform/errors.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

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

FrameFormat shapeOf(const QString& format) {
    const std::optional<FrameFormat> shape = FrameFormat::named(format);
    if (!shape)
        throw RenderException(QStringLiteral("the format %1 is not 16:9, 9:16 or 1:1").arg(format));
    return *shape;
}

void save(const QImage& image, const QString& file) {
    if (!image.save(file, "PNG"))
        throw RenderException(QStringLiteral("cannot write %1").arg(file));
}

// What a cue shows while it is on screen: the word lit (-1: none) from start to end.
struct Shown {
    int word = -1;
    double start = 0;
    double end = 0;
};

// The cue's pictures in time, as CaptionCue::wordAt lights its words: none before the first
// word, then each word until the next one starts.
QList<Shown> shownOf(const CaptionCue& cue, bool words) {
    if (!words || cue.words.isEmpty())
        return {Shown{-1, cue.start, cue.end}};
    QList<Shown> shown;
    shown << Shown{-1, cue.start, std::min(cue.end, cue.words.first().start)};
    for (qsizetype i = 0; i < cue.words.size(); ++i) {
        const double next = i + 1 < cue.words.size() ? cue.words[i + 1].start : cue.end;
        shown << Shown{int(i), std::max(cue.start, cue.words[i].start), std::min(cue.end, next)};
    }
    shown.removeIf([](const Shown& s) { return s.end <= s.start; });
    return shown;
}

} // namespace

PaintedTextLayers::PaintedTextLayers(const AppTheme& theme)
    : m_theme(theme) {}

QSize PaintedTextLayers::frameOf(const QString& format) const {
    const std::optional<FrameFormat> shape = FrameFormat::named(format);
    return shape ? shape->frame : QSize();
}

TextLayers::Drawn PaintedTextLayers::draw(const RenderScene& scene, const QString& format,
                                          bool burnCaptions, const QString& pathPrefix) const {
    const FrameFormat shape = shapeOf(format);
    SceneCardValues values = VideoFramePainter::videoCard(videoCardValues(scene, false));
    values.hasImage = false; // only the layers: FFmpeg lays its own ground
    Drawn drawn;
    drawn.frame = shape.frame;
    const QRectF frame(QPointF(0, 0), shape.frame);
    for (const Part& part : parts) {
        if (!present(values, part))
            continue;
        SceneCardValues alone = values;
        alone.opacity = Opacity{0, 0, 0, 0};
        alone.opacity.bar = part.shown ? 0 : 1;
        if (part.shown)
            alone.opacity.*part.shown = 1;
        QImage image(shape.frame, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            VideoCardPainter::paintScaled(painter, frame, alone, m_theme, shape.design,
                                          burnCaptions, SceneCardPainter::Content);
        }
        const QString file = pathPrefix + QLatin1String(part.name) + QStringLiteral(".png");
        save(image, file);
        drawn.layers << Layer{file, part.fadeStart, part.fadeLength};
    }
    return drawn;
}

QList<TextLayers::Caption> PaintedTextLayers::drawCaptions(const RenderScene& scene,
                                                           const QList<CaptionCue>& cues,
                                                           const QString& format, bool words,
                                                           const QString& pathPrefix) const {
    const FrameFormat shape = shapeOf(format);
    const QRectF design(QPointF(0, 0), shape.design);
    const qreal sx = qreal(shape.frame.width()) / shape.design.width();
    const qreal sy = qreal(shape.frame.height()) / shape.design.height();
    // Every caption stays inside the safe area's width and the band: only that part of the
    // frame is drawn, with a margin for the antialiased edges, so each picture is small.
    const QRectF band = CaptionPainter::band(design);
    const QRect part =
        QRect(QPoint(int(std::floor(band.left() * sx)) - 2, int(std::floor(band.top() * sy)) - 2),
              QPoint(int(std::ceil(band.right() * sx)) + 2, int(std::ceil(band.bottom() * sy)) + 2))
            .intersected(QRect(QPoint(0, 0), shape.frame));
    const QColor accent = QColor::fromRgb(scene.accent.rgb());
    QList<Caption> captions;
    for (const CaptionCue& cue : cues) {
        for (const Shown& shown : shownOf(cue, words)) {
            CaptionPainter::Highlight highlight;
            if (shown.word >= 0) {
                const CaptionWord& lit = cue.words[shown.word];
                highlight = {lit.from, lit.length, accent};
            }
            QImage image(part.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            {
                // Whole pixels moved, then the native frame's own scale: the same pixels.
                QPainter painter(&image);
                painter.setRenderHint(QPainter::TextAntialiasing);
                painter.translate(-part.left(), -part.top());
                painter.scale(sx, sy);
                CaptionPainter::paint(painter, design, cue.text, m_theme, highlight);
            }
            const QString file =
                pathPrefix + QString::number(captions.size()) + QStringLiteral(".png");
            save(image, file);
            captions << Caption{file, part.topLeft(), shown.start, shown.end};
        }
    }
    return captions;
}

} // namespace corvena
