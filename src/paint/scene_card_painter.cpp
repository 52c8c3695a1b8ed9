/*
 * Lays out and draws one scene card from its values and a theme. paintScaled() maps the design
 * size onto a target and calls paint(), which asks layout() for the rectangles, then draws the
 * background and the content as the parts mask selects. Both methods must use the same fonts,
 * widths and line heights, or text leaves the space measured for it. The animation's progress is
 * applied in paint() only, so the layout holds still while things move.
 */
#include "scene_card_painter.h"

#include "number_text.h"
#include "scene_motion.h"
#include "text_block.h"
#include "text_direction.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace corvena {

namespace {

constexpr qreal titleGap = 12;
constexpr qreal barGap = 16;
constexpr qreal chartGap = 20;
constexpr qreal subtitleGap = 12;
constexpr qreal headlineLineHeight = 1.1;
constexpr qreal subtitleLineHeight = 1.3;
constexpr QPointF tagOffset{14, 12};
constexpr QPointF footerOffset{14, 12}; // from the right and the bottom
constexpr qreal tagPaddingX = 7;
constexpr qreal tagPaddingY = 3;
constexpr qreal tagRadius = 6;

QFont titleFont(const AppTheme& theme, const QString& title) {
    QFont font = theme.monoFont(SceneCardPainter::titlePixels);
    font.setLetterSpacing(QFont::AbsoluteSpacing,
                          letterSpacingFor(title, SceneCardPainter::titleSpacing));
    return font;
}

QFont headlineFont(const AppTheme& theme, qreal pixels) {
    return theme.font(pixels, QFont::Bold);
}

// The image scaled to cover the box, cropped in the middle.
QRectF coverSource(const QSizeF& image, const QRectF& box) {
    // The larger ratio makes both sides cover the box. A 1920 × 1080 image in a 540 × 960 box has
    // a scale of 0.889, so a strip 607.5 × 1080 is taken, starting 656.25 pixels from the left.
    const qreal scale = std::max(box.width() / image.width(), box.height() / image.height());
    const QSizeF shown(box.width() / scale, box.height() / scale);
    return QRectF(
        QPointF((image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2), shown);
}

} // namespace

// Crops first and scales only the part that shows. The crop is rounded to whole pixels, so its
// shape can be slightly off the target's; ignoring the aspect ratio still gives exactly the size
// asked for, which lets paint() draw the result without a source window. A null image or an empty
// size gives a null image.
QImage SceneCardPainter::coverImage(const QImage& image, const QSize& size) {
    if (image.isNull() || size.isEmpty())
        return {};
    const QRect source = coverSource(image.size(), QRectF(QPointF(0, 0), size)).toRect();
    return image.copy(source).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Longer headlines start smaller: 16 characters get 48, 17 get 40 and 27 get 30. A stat card keeps
// 64 at any length and leaves the shrinking to headlinePixelsFor(). Lengths are in UTF-16 units,
// so an emoji can count as two or more.
int SceneCardPainter::headlineSize(const QString& type, const QString& headline) {
    if (type == QLatin1String("stat_card"))
        return 64;
    if (headline.size() > 26)
        return 30;
    if (headline.size() > 16)
        return 40;
    return 48;
}

// Shrinks only a headline that is a single word, since one with spaces can wrap between its words.
// A size set in the values goes before the one headlineSize() picks by length.
qreal SceneCardPainter::headlinePixelsFor(const SceneCardValues& values, qreal width,
                                          const AppTheme& theme) {
    const qreal designed = values.headlinePixels > 0
                               ? values.headlinePixels
                               : qreal(headlineSize(values.type, values.headline));
    const QString token = values.headline.trimmed();
    if (token.isEmpty() || width <= 0 ||
        std::any_of(token.cbegin(), token.cend(), [](QChar c) { return c.isSpace(); }))
        return designed;
    // Measured without the zero width spaces of breakableHeadline(), because the aim is to fit the
    // word on one line before any break is needed.
    const qreal wide = QFontMetricsF(headlineFont(theme, designed)).horizontalAdvance(token);
    if (wide <= width)
        return designed;
    // Glyph widths do not scale exactly with the size: a hair under the width's share.
    const qreal fitted = std::floor(designed * width / wide * 0.98 * 4) / 4;
    // Rounded down to quarter pixels: 48 designed, 500 wide and 400 available give 37.63, so 37.5.
    // The lower bound is capped at the designed size, as std::clamp needs its bounds in order. A
    // word held at that bound may still be too wide and then relies on the breaks from
    // breakableHeadline().
    return std::clamp(fitted, std::min(values.minimumHeadlinePixels, designed), designed);
}

// Lets a long word wrap after its punctuation: "1,250,000" can break after either comma. In a run
// of separators only the last one gets a mark, so "a--b" breaks before the b. Nothing is added
// before a space or at the end. layout() and paint() must both pass the headline through here, or
// their lines could break differently.
QString SceneCardPainter::breakableHeadline(const QString& headline) {
    static const QString separators = QStringLiteral(",./-_:;?&=+|\\@#~");
    const QChar mark(0x200B); // zero width space: a break opportunity that draws nothing
    QString marked;
    marked.reserve(headline.size() + 8);
    for (qsizetype i = 0; i < headline.size(); ++i) {
        marked += headline[i];
        if (separators.contains(headline[i]) && i + 1 < headline.size() &&
            !headline[i + 1].isSpace() && !separators.contains(headline[i + 1]))
            marked += mark;
    }
    return marked;
}

bool SceneCardPainter::isChart(const QString& type) {
    return type == QLatin1String("bar_chart") || type == QLatin1String("pie_chart");
}

// A chart type without points takes up no room in the column, not even the gap above it.
bool SceneCardPainter::showsChart(const SceneCardValues& values) {
    return isChart(values.type) && !values.chart.isEmpty();
}

QColor SceneCardPainter::headlineColour(const SceneCardValues& values, const AppTheme& theme) {
    return values.type == QLatin1String("stat_card") ? values.accent : theme.text;
}

// Tag and footer hang from the card's corners and take no part in the centring. The middle column
// is gone through twice, first adding up heights and then placing rectangles, so a change to a gap
// or a condition has to be made in both passes.
SceneCardPainter::Layout SceneCardPainter::layout(const SceneCardValues& values, const QRectF& card,
                                                  const AppTheme& theme) {
    // Rectangles of absent parts stay empty, and paint() tests for that to skip them.
    Layout result;
    result.card = card;
    const QFontMetricsF tagMetrics(theme.monoFont(tagPixels));
    result.tag = QRectF(card.topLeft() + tagOffset,
                        QSizeF(tagMetrics.horizontalAdvance(values.type) + 2 * tagPaddingX,
                               tagMetrics.height() + 2 * tagPaddingY));
    const QFontMetricsF footerMetrics(theme.monoFont(footerPixels));
    const QSizeF footerSize(footerMetrics.horizontalAdvance(values.footer), footerMetrics.height());
    result.footer = QRectF(card.right() - footerOffset.x() - footerSize.width(),
                           card.bottom() - footerOffset.y() - footerSize.height(),
                           footerSize.width(), footerSize.height());

    // The middle column is measured first, then centred vertically.
    const qreal width = std::max<qreal>(0, card.width() - 2 * sideMargin);
    const qreal left = card.left() + sideMargin;
    qreal height = 0;
    qreal titleHeight = 0;
    if (!values.title.isEmpty()) {
        titleHeight = QFontMetricsF(titleFont(theme, values.title)).height();
        height += titleHeight + titleGap;
    }
    // The accent bar and the gap below it are counted even when no headline follows.
    height += accentBar.height() + barGap;
    result.headlinePixels = headlinePixelsFor(values, width, theme);
    qreal headlineHeight = 0;
    if (!values.headline.isEmpty()) {
        headlineHeight =
            TextBlock(breakableHeadline(values.headline),
                      headlineFont(theme, result.headlinePixels), width, headlineLineHeight)
                .height();
        height += headlineHeight;
    }
    const bool chart = showsChart(values);
    const qreal chartHeight =
        values.fullChart ? ChartPainter::rowHeight : MiniBarsPainter::rowHeight;
    if (chart)
        height += chartGap + chartHeight;
    qreal subtitleHeight = 0;
    if (!values.subtitle.isEmpty()) {
        subtitleHeight =
            TextBlock(values.subtitle, theme.font(subtitlePixels), width, subtitleLineHeight)
                .height();
        height += subtitleGap + subtitleHeight;
    }

    // The second pass keeps the order of the first. The title's and the bar's gaps come after
    // them, the chart's and the subtitle's before them, so a missing part takes its gap along.
    qreal y = card.center().y() - height / 2;
    if (!values.title.isEmpty()) {
        result.title = QRectF(left, y, width, titleHeight);
        y += titleHeight + titleGap;
    }
    result.accentBar = QRectF(QPointF(card.center().x() - accentBar.width() / 2, y), accentBar);
    y += accentBar.height() + barGap;
    if (!values.headline.isEmpty()) {
        result.headline = QRectF(left, y, width, headlineHeight);
        y += headlineHeight;
    }
    if (chart) {
        y += chartGap;
        result.chart = QRectF(left, y, width, chartHeight);
        y += chartHeight;
    }
    if (!values.subtitle.isEmpty()) {
        y += subtitleGap;
        result.subtitle = QRectF(left, y, width, subtitleHeight);
    }
    return result;
}

void SceneCardPainter::paint(QPainter& painter, const QRectF& card, const SceneCardValues& values,
                             const AppTheme& theme, int parts) {
    const Layout where = layout(values, card, theme);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    // Intersecting keeps a clip the caller has already set; the rounded corners only narrow it
    // further.
    if (values.chrome) {
        QPainterPath shape;
        shape.addRoundedRect(card, radius, radius);
        painter.setClipPath(shape, Qt::IntersectClip);
    }
    // An opaque photo over a whole video frame hides the fill and glow: a drifting photo
    // repaints its background every frame, and the glow is its dearest part.
    const bool hidden = !values.chrome && values.hasImage && !values.image.isNull() &&
                        !values.image.hasAlphaChannel();
    if ((parts & Background) && !hidden) {
        painter.fillRect(card, theme.surface);
        // The glow spreads from the middle of the top edge, with a radius of 648 on a 960 × 540
        // card. Its outer colour is the plain surface, so it ends without an edge.
        QRadialGradient glow(QPointF(card.center().x(), card.top()),
                             1.2 * std::min(card.width(), card.height()));
        glow.setColorAt(0, AppTheme::over(values.accent, 0.14, theme.surface)); // opaque: cheaper
        glow.setColorAt(1, theme.surface);
        painter.fillRect(card, glow);
    }
    if (parts & Background) {

        if (values.hasImage) {
            if (!values.image.isNull()) {
                const qreal zoom = values.progress.zoom;
                // An image that already has the card's size, such as one from coverImage(), needs
                // no cropping, and pan has no effect on it. The card is measured in painter units:
                // under paintScaled() that is the design size, not the target's pixels.
                if (values.image.size() == card.size().toSize() && zoom <= 1)
                    painter.drawImage(card.topLeft(), values.image);
                else
                    painter.drawImage(card, values.image,
                                      driftWindow(coverSource(values.image.size(), card), zoom,
                                                  values.progress.pan));
            }
            // Darkens the photo under the text, at an alpha of 140 of 255. It is also drawn when
            // hasImage is set but the image is null, so the card then shows a darkened surface.
            painter.fillRect(card, QColor(0, 0, 0, qRound(0.55 * 255)));
        }
    }
    // A pass with the background alone ends here, so the tag, the footer and the border belong to
    // the content. The restore pairs with the save above and also drops the clip.
    if (!(parts & Content)) {
        painter.restore();
        return;
    }

    if (values.chrome) {
        QPainterPath tag;
        tag.addRoundedRect(where.tag, tagRadius, tagRadius);
        painter.fillPath(tag, AppTheme::withAlpha(values.accent, 0.18));
        painter.setFont(theme.monoFont(tagPixels));
        painter.setPen(values.accent);
        painter.drawText(where.tag, Qt::AlignCenter, values.type);
    }

    const qreal left = card.left() + sideMargin;
    const qreal width = std::max<qreal>(0, card.width() - 2 * sideMargin);
    // setOpacity() replaces the painter's value and does not multiply it, so each layer sets 1
    // again to keep the next one from being drawn faded.
    const SceneCardValues::Opacity& opacity = values.opacity;
    if (!where.title.isEmpty() && opacity.title > 0) {
        painter.setOpacity(opacity.title);
        painter.setFont(titleFont(theme, values.title));
        painter.setPen(values.accent);
        // layout() reserved the height of one line, hence the single-line flag, which treats a
        // line break in the title as a space.
        painter.drawText(where.title, Qt::AlignCenter | Qt::TextSingleLine, values.title.toUpper());
        painter.setOpacity(1);
    }
    // Needs no test for an empty rectangle, as layout() places the bar on every card.
    if (opacity.bar > 0) {
        painter.setOpacity(opacity.bar);
        QPainterPath bar;
        bar.addRoundedRect(where.accentBar, 2, 2);
        painter.fillPath(bar, values.accent);
        painter.setOpacity(1);
    }
    if (!where.headline.isEmpty() && opacity.headline > 0) {
        painter.setOpacity(opacity.headline);
        // Laid out as typed, so a number counting up stays where its final text stands.
        const QString shown = values.type == QLatin1String("stat_card")
                                  ? countedText(values.headline, values.progress.count)
                                  : values.headline;
        // The size comes from the layout, which measured the full headline, so a counting number
        // does not change size on the way. The rise shifts only the drawing, and the parts below
        // stay in place.
        TextBlock(breakableHeadline(shown), headlineFont(theme, where.headlinePixels), width,
                  headlineLineHeight)
            .draw(painter, left, where.headline.top() + values.progress.rise,
                  headlineColour(values, theme));
        painter.setOpacity(1);
    }
    if (!where.chart.isEmpty() && opacity.chart > 0) {
        painter.setOpacity(opacity.chart);
        // The same flag chose the chart's height in layout(), so the painter picked here has to
        // match it. Only the full chart follows the language and the chart's progress; the small
        // bars are drawn at their final height.
        if (values.fullChart)
            ChartPainter::paint(painter, where.chart, values.type, values.chart, theme,
                                numberLocale(values.language), values.progress.chart);
        else
            MiniBarsPainter::paint(painter, where.chart, values.chart, theme);
        painter.setOpacity(1);
    }
    if (!where.subtitle.isEmpty() && opacity.subtitle > 0) {
        painter.setOpacity(opacity.subtitle);
        TextBlock(values.subtitle, theme.font(subtitlePixels), width, subtitleLineHeight)
            .draw(painter, left, where.subtitle.top(), theme.textSecondary);
        painter.setOpacity(1);
    }

    // Without chrome the card has no tag, footer, rounded clip or border.
    if (!values.chrome) {
        painter.restore();
        return;
    }
    painter.setFont(theme.monoFont(footerPixels));
    painter.setPen(theme.textMuted);
    painter.drawText(where.footer, Qt::AlignRight | Qt::AlignVCenter, values.footer);

    painter.restore(); // drops the card's clip

    // The border is stroked after the clip is gone, so the clip's edge cannot shave it.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme.border, 1));
    painter.setBrush(Qt::NoBrush);
    // Half a pixel inwards puts the middle of the 1-pixel pen inside the card: on a card from 0 to
    // 540 the stroke covers 0 to 1 and 539 to 540.
    painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.restore();
}

// Fonts, gaps and margins stay in design units and grow with the painter: 960 × 540 onto 1920 ×
// 1080 doubles them all. The two axes scale separately, so a target of another shape stretches the
// card. Both sides of the design size must be above zero, as they are divisors.
void SceneCardPainter::paintScaled(QPainter& painter, const QRectF& target,
                                   const SceneCardValues& values, const AppTheme& theme,
                                   const QSizeF& designSize, int parts) {
    painter.save();
    // Moved before scaling, so the target's corner is taken in the caller's units and not
    // multiplied by the scale.
    painter.translate(target.topLeft());
    painter.scale(target.width() / designSize.width(), target.height() / designSize.height());
    paint(painter, QRectF(QPointF(0, 0), designSize), values, theme, parts);
    painter.restore();
}

} // namespace corvena
