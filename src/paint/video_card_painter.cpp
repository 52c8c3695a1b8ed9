/*
 * Places a scene card's texts and chart in the part of a video frame left free by the margins and
 * captions. The fit searches for the largest scale at which the card's layout stays inside its
 * bounds, working in card units, where a smaller scale means a larger card. Painting then moves
 * and scales the painter by that result and hands the drawing to SceneCardPainter, while the
 * background is drawn straight onto the whole frame. Nothing is kept between calls, so each
 * content paint runs the search again.
 */
#include "video_card_painter.h"

#include "caption_painter.h"
#include "chart_painter.h"
#include "text_block.h"
#include "text_direction.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <optional>

namespace corvena {

namespace {

constexpr qreal captionGap = 0.03; // of the frame's height, between content and captions

// The tag and footer are left out, so they have no say in whether the content fits.
QRectF united(const SceneCardPainter::Layout& layout) {
    QRectF all = layout.accentBar;
    for (const QRectF& part : {layout.title, layout.headline, layout.chart, layout.subtitle}) {
        if (!part.isEmpty())
            all = all.united(part);
    }
    return all;
}

// Everything inside the card: the column's height, the kicker's one line and the chart's
// columns or legend.
bool fits(const SceneCardValues& values, const QRectF& card, const AppTheme& theme,
          SceneCardPainter::Layout& layout) {
    // Filled before any test can fail, so the caller has a layout even when the answer is false.
    layout = SceneCardPainter::layout(values, card, theme);
    // A one-token headline shrunk to its least may still be wider than the column.
    if (!layout.headline.isEmpty()) {
        const TextBlock headline(SceneCardPainter::breakableHeadline(values.headline),
                                 theme.font(layout.headlinePixels, QFont::Bold),
                                 layout.headline.width(), 1.1);
        if (headline.widestLine() > layout.headline.width() + 0.5)
            return false;
    }
    // Only top and bottom are tested here, with half a unit of slack; the tests before and after
    // this one deal with widths.
    const QRectF all = united(layout);
    if (all.top() < card.top() - 0.5 || all.bottom() > card.bottom() + 0.5)
        return false;
    if (!layout.title.isEmpty()) {
        QFont font = theme.monoFont(SceneCardPainter::titlePixels);
        font.setLetterSpacing(QFont::AbsoluteSpacing,
                              letterSpacingFor(values.title, SceneCardPainter::titleSpacing));
        // Measured in capitals and with the letter spacing, since both change the width of the
        // line.
        if (QFontMetricsF(font).horizontalAdvance(values.title.toUpper()) > layout.title.width())
            return false;
    }
    if (!layout.chart.isEmpty() && values.fullChart && ChartPainter::isPie(values.type)) {
        const ChartPainter::Pie pie = ChartPainter::pie(values.chart, layout.chart, theme);
        // A note's box stands in for the disc as the start of the extent, and the legend rows are
        // added to it. The top edge is not tested.
        QRectF extent = pie.note.isEmpty() ? pie.disc : pie.noteBox;
        for (const ChartPainter::Slice& slice : pie.slices)
            extent = extent.united(slice.legend);
        if (extent.left() < layout.chart.left() - 0.5 ||
            extent.right() > layout.chart.right() + 0.5 ||
            extent.bottom() > layout.chart.bottom() + 0.5)
            return false;
    }
    return true;
}

// An empty rectangle stays empty instead of gaining a position, so it still means that the part is
// not there.
QRectF scaledBy(const QRectF& rect, qreal scale, const QPointF& origin) {
    return rect.isEmpty() ? QRectF() : QRectF(origin + rect.topLeft() * scale, rect.size() * scale);
}

} // namespace

QRectF VideoCardPainter::titleSafeArea(const QRectF& frame) {
    return frame.adjusted(frame.width() * titleSafeMargin, frame.height() * titleSafeMargin,
                          -frame.width() * titleSafeMargin, -frame.height() * titleSafeMargin);
}

QRectF VideoCardPainter::contentArea(const QRectF& frame, bool captions) {
    const QRectF safe = titleSafeArea(frame);
    if (!captions)
        return safe;
    const QRectF band = CaptionPainter::band(frame);
    const qreal top = CaptionPainter::safeArea(frame).top();
    // The gap is a share of the frame's height: 32.4 in a frame 1080 high. The sides stay those of
    // the title-safe area.
    const qreal bottom = band.top() - captionGap * frame.height();
    return QRectF(safe.left(), top, safe.width(), bottom - top);
}

namespace {

// The card drawn at scale: as wide as the area and the card's own side margins (at that scale),
// so its texts and chart reach exactly to the area's sides.
QRectF cardAround(const QRectF& area, qreal scale) {
    const qreal margin = SceneCardPainter::sideMargin * scale;
    return area.adjusted(-margin, 0, margin, 0);
}

} // namespace

SceneCardValues VideoCardPainter::atScale(const SceneCardValues& values, const QRectF& frame,
                                          qreal scale) {
    SceneCardValues shown = values;
    // Divided by the scale because the painter multiplies by it again: at scale 0.5 the least size
    // doubles in card units and comes out the same in the frame. Pass the unscaled values, since a
    // headline size already raised for one scale would be taken as the designed one for the next.
    const qreal least = minimumHeadlineShare * frame.height() / scale;
    const qreal designed =
        values.headlinePixels > 0
            ? values.headlinePixels
            : qreal(SceneCardPainter::headlineSize(values.type, values.headline));
    shown.headlinePixels = std::max(designed, least);
    shown.minimumHeadlinePixels = least;
    return shown;
}

VideoCardPainter::Fit VideoCardPainter::fit(const SceneCardValues& values, const QRectF& frame,
                                            bool captions, const AppTheme& theme) {
    const QRectF area = contentArea(frame, captions);
    const auto cardAt = [&](qreal scale) {
        // The card in its own units, from (0, 0). An area 800 wide at scale 0.5 gets margins of 18
        // on each side, and 836 / 0.5 makes a card 1672 wide, which leaves 1600 between its
        // margins of 36.
        return QRectF(QPointF(0, 0), cardAround(area, scale).size() / scale);
    };
    const auto fitsAt = [&](const SceneCardValues& shown, qreal scale,
                            SceneCardPainter::Layout& layout) {
        return fits(atScale(shown, frame, scale), cardAt(scale), theme, layout);
    };
    // The largest scale in [low, high] at which it all fits, if any: a smaller scale gives the
    // content a wider and taller card, so texts wrap less and everything needs relatively less
    // room.
    const auto largest = [&](const SceneCardValues& shown, qreal low,
                             qreal high) -> std::optional<qreal> {
        SceneCardPainter::Layout layout;
        // The upper end is tried first, so content that fits there costs a single layout.
        if (fitsAt(shown, high, layout))
            return high;
        if (!fitsAt(shown, low, layout))
            return std::nullopt;
        // Throughout the loop low fits and high does not, so the result is a scale that was
        // tested. Fourteen halvings narrow the range to 1/16384 of its width.
        for (int i = 0; i < 14; ++i) {
            const qreal middle = (low + high) / 2;
            if (fitsAt(shown, middle, layout))
                low = middle;
            else
                high = middle;
        }
        return low;
    };

    SceneCardValues shown = values;
    // The search stops at 1, so short content is not enlarged beyond its design size.
    std::optional<qreal> scale = largest(shown, minimumScale, 1);
    if (!scale && SceneCardPainter::showsChart(shown)) {
        // A chart that cannot fit at a readable size gives way to the texts.
        shown.chart.clear();
        scale = largest(shown, minimumScale, 1);
    }
    // If not even 0.05 fits, 0.05 is used all the same, so a scale is set from here on. A chart
    // dropped above stays out.
    if (!scale) // texts alone too long: they shrink, the headline held at its least
        scale = largest(shown, 0.05, minimumScale).value_or(0.05);

    Fit result;
    result.scale = *scale;
    // The card's corner in frame coordinates, left of the area by the scaled side margin, so that
    // the column inside the card starts at the area's edge.
    result.origin = cardAround(area, result.scale).topLeft();
    result.card = cardAt(result.scale);
    result.values = atScale(shown, frame, result.scale);
    // Called for the layout it fills in; the search has already settled the answer.
    fits(result.values, result.card, theme, result.layout);
    return result;
}

// Turns the fit's layout from card units into frame coordinates. The headline size is a length too
// and has to be scaled along with the rectangles.
SceneCardPainter::Layout VideoCardPainter::placed(const Fit& fit) {
    SceneCardPainter::Layout layout = fit.layout;
    for (QRectF* part : {&layout.card, &layout.tag, &layout.title, &layout.accentBar,
                         &layout.headline, &layout.chart, &layout.subtitle, &layout.footer})
        *part = scaledBy(*part, fit.scale, fit.origin);
    layout.headlinePixels *= fit.scale;
    return layout;
}

void VideoCardPainter::paint(QPainter& painter, const QRectF& frame, const SceneCardValues& values,
                             const AppTheme& theme, bool captions, int parts) {
    // The background takes the original values and the full frame, so neither the fit nor a
    // dropped chart affects it. A call for the background alone returns before the costly search.
    if (parts & SceneCardPainter::Background)
        SceneCardPainter::paint(painter, frame, values, theme, SceneCardPainter::Background);
    if (!(parts & SceneCardPainter::Content))
        return;
    const Fit where = fit(values, frame, captions, theme);
    painter.save();
    painter.translate(where.origin);
    painter.scale(where.scale, where.scale);
    SceneCardPainter::paint(painter, where.card, where.values, theme, SceneCardPainter::Content);
    painter.restore();
}

void VideoCardPainter::paintScaled(QPainter& painter, const QRectF& target,
                                   const SceneCardValues& values, const AppTheme& theme,
                                   const QSizeF& designSize, bool captions, int parts) {
    painter.save();
    painter.translate(target.topLeft());
    // The two axes scale separately: a 1920 × 1080 target for a 960 × 540 design gives 2 on both,
    // while a target of another aspect stretches the card. The translation comes first so that it
    // counts in target units.
    painter.scale(target.width() / designSize.width(), target.height() / designSize.height());
    paint(painter, QRectF(QPointF(0, 0), designSize), values, theme, captions, parts);
    painter.restore();
}

} // namespace corvena
