/*
 * Lays out and draws a full-size chart, either columns or a pie with a legend, at any point of its
 * build. paint first computes the finished geometry with columns or pie, then passes it through
 * grown or swept to get the state at the given progress, and only then draws. Column texts are
 * thinned as the last step of the layout, and the bars themselves are drawn by paintBarColumns.
 * Measuring and drawing use the same theme fonts and pixel sizes, so a change to one has to be
 * made in both. Nothing is stored between calls.
 */
#include "chart_painter.h"

#include "number_text.h"
#include "scene_motion.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace corvena {

namespace {

qreal lineHeight(const QFont& font) {
    return QFontMetricsF(font).height();
}

// Used both to measure the legend's width and to fill its rows, so the widest row fits its box.
QString legendText(const MiniBarPoint& point, const QLocale& locale) {
    return point.label + QStringLiteral("  ") + readableNumber(point.value, locale);
}

// The smallest step n such that texts shown on every n-th column, each given n columns' width,
// keep apart: widest is the widest text, width one column's.
int stepFor(qreal widest, qreal width) {
    // A column without width would make the division below meaningless.
    if (width <= 0)
        return 1;
    // The 4 is the least gap between neighbours: a text 70 wide over columns of 40 gives 74 / 40,
    // rounded up to 2.
    return std::max(1, int(std::ceil((widest + 4) / width)));
}

// Past maxLabelledBars columns, labels show on every n-th column, n enough for the widest label
// to fit n columns; values likewise whenever they would touch their neighbours. A shown text is
// centred on its bar, from the middle of the first n, and only where its box stays inside the
// chart, so nothing overlaps or hangs out.
void thinTexts(QList<BarColumn>& columns, const QFont& valueFont, const QFont& labelFont) {
    if (columns.isEmpty())
        return;
    // Taken from the value box, which spans the whole column; label boxes are 8 narrower.
    const qreal width = columns.first().value.width();
    const QFontMetricsF values(valueFont);
    const QFontMetricsF labels(labelFont);
    qreal widestValue = 0;
    qreal widestLabel = 0;
    for (const BarColumn& column : columns) {
        widestValue = std::max(widestValue, values.horizontalAdvance(column.valueText));
        widestLabel = std::max(widestLabel, labels.horizontalAdvance(column.labelText));
    }
    const qsizetype count = columns.size();
    // The first term rounds count / 12 up, so 30 columns give at least every third. The second
    // adds 4 to stepFor's own 4 to cover the 8 pixels a label box gives up: a label 100 wide over
    // columns of 20 gives step 6 and a box of 112.
    const int labelStep = count > ChartPainter::maxLabelledBars
                              ? std::max(int((count + ChartPainter::maxLabelledBars - 1) /
                                             ChartPainter::maxLabelledBars),
                                         stepFor(widestLabel + 4, width))
                              : 1;
    const int valueStep = stepFor(widestValue, width);
    const qreal first = columns.first().value.left();
    const qreal last = columns.last().value.right();
    // The box of `room` centred on its bar; none where it would pass the chart's ends.
    const auto around = [&](const QRectF& box, qreal room) -> std::optional<QRectF> {
        const QRectF wide(box.center().x() - room / 2, box.top(), room, box.height());
        // The half pixel absorbs rounding errors for boxes that end exactly at the chart's edge.
        if (wide.left() < first - 0.5 || wide.right() > last + 0.5)
            return std::nullopt;
        return wide;
    };
    for (qsizetype i = 0; i < count; ++i) {
        BarColumn& column = columns[i];
        if (labelStep > 1) {
            const std::optional<QRectF> box = i % labelStep == labelStep / 2
                                                  ? around(column.label, width * labelStep - 8)
                                                  : std::nullopt;
            if (box) {
                column.label = *box;
                column.labelText =
                    labels.elidedText(column.labelText, Qt::ElideRight, box->width());
            } else {
                column.labelText.clear();
            }
        }
        if (valueStep > 1) {
            // With four columns of 40 and step 2, columns 1 and 3 are candidates. The first gets
            // 20 to 100; the second would reach 180, past the end at 160, so its text is cleared.
            const std::optional<QRectF> box = i % valueStep == valueStep / 2
                                                  ? around(column.value, width * valueStep)
                                                  : std::nullopt;
            if (box)
                column.value = *box;
            else
                column.valueText.clear();
        }
    }
}

} // namespace

QList<MiniBarPoint> ChartPainter::pieShares(const QList<MiniBarPoint>& points) {
    if (points.size() <= maxSlices)
        return points;
    QList<qsizetype> order(points.size());
    std::iota(order.begin(), order.end(), 0);
    // A stable sort of indices lets the earlier point win among equal values and leaves the points
    // themselves in place.
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return points[a].value > points[b].value; });
    // Marked by original position, so the kept points come out in the caller's order. Ten points
    // give the seven largest and one entry summing the other three.
    QList<bool> kept(points.size(), false);
    for (int i = 0; i < maxSlices - 1; ++i)
        kept[order[i]] = true;
    QList<MiniBarPoint> shares;
    MiniBarPoint other{otherLabel(), 0};
    for (qsizetype i = 0; i < points.size(); ++i) {
        if (kept[i])
            shares << points[i];
        else
            other.value += points[i].value;
    }
    return shares << other;
}

QList<ChartPainter::Column> ChartPainter::columns(const QList<MiniBarPoint>& points,
                                                  const QRectF& row, const AppTheme& theme,
                                                  const QLocale& locale) {
    QList<Column> result;
    if (points.isEmpty())
        return result;
    // Both start at 0, so the baseline is part of the range even when all values share one sign.
    double highest = 0;
    double lowest = 0;
    for (const MiniBarPoint& point : points) {
        highest = std::max(highest, point.value);
        lowest = std::min(lowest, point.value);
    }
    const bool negative = lowest < 0;
    // Few points hit the width cap, many share the row: six points in a row of 600 get columns of
    // 100 and bars of 55.
    const qreal columnWidth = std::min(maxColumnWidth, row.width() / qreal(points.size()));
    const qreal barWidth = std::min(maxBarWidth, columnWidth * 0.55);
    const qreal valueHeight = lineHeight(theme.monoFont(valuePixels));
    const qreal labelHeight = lineHeight(theme.font(labelPixels));
    const qreal labelTop = row.bottom() - labelHeight;
    const qreal plotBottom = labelTop - labelGap;
    const qreal valueRoom = valueHeight + valueGap;
    // The bars' room between the values above the highest and below the lowest.
    const qreal room = std::max<qreal>(MiniBarsPainter::minBarHeight,
                                       plotBottom - row.top() - valueRoom * (negative ? 2 : 1));
    const double span = negative ? std::max(highest, 0.0) - lowest : MiniBarsPainter::scale(points);
    // The zero line splits the room in proportion to the two extremes. With 30 and -10 the span is
    // 40, so a room of 160 puts it 120 down, leaving 120 for the tallest bar and 40 for the
    // deepest.
    const qreal zero = negative ? row.top() + valueRoom + room * qreal(highest / span) : plotBottom;
    // Centres the columns as a block, which matters once their width is capped and they no longer
    // fill the row.
    qreal left = row.center().x() - columnWidth * qreal(points.size()) / 2;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const MiniBarPoint& point = points[i];
        // The clamp gives a value of zero a bar of the minimum height, so it stays visible.
        const qreal centre = left + columnWidth / 2;
        const qreal height = std::clamp(qreal(std::abs(point.value) / span * room),
                                        MiniBarsPainter::minBarHeight, room);
        Column column;
        column.below = point.value < 0;
        if (column.below) {
            // A hanging bar starts exactly at the zero line; zeroLine reads the position back from
            // this edge.
            column.bar = QRectF(centre - barWidth / 2, zero, barWidth, height);
            column.value = QRectF(left, column.bar.bottom() + valueGap, columnWidth, valueHeight);
        } else {
            column.bar = QRectF(centre - barWidth / 2, zero - height, barWidth, height);
            column.value =
                QRectF(left, column.bar.top() - valueGap - valueHeight, columnWidth, valueHeight);
        }
        // The inset of 4 on each side keeps neighbouring labels 8 apart.
        column.label = QRectF(left + 4, labelTop, columnWidth - 8, labelHeight);
        column.valueText = readableNumber(point.value, locale);
        column.labelText = point.label;
        // Colours repeat once the series runs out. The series must not be empty, as the remainder
        // is taken by its size.
        column.colour = theme.chartSeries[i % theme.chartSeries.size()];
        result << column;
        left += columnWidth;
    }
    thinTexts(result, theme.monoFont(valuePixels), theme.font(labelPixels));
    return result;
}

// Any hanging bar will do, since they share one top edge. It also works on the result of grown,
// because growing a hanging bar moves only its bottom.
std::optional<qreal> ChartPainter::zeroLine(const QList<Column>& columns) {
    for (const Column& column : columns) {
        if (column.below)
            return column.bar.top();
    }
    return std::nullopt;
}

ChartPainter::Pie ChartPainter::pie(const QList<MiniBarPoint>& given, const QRectF& row,
                                    const AppTheme& theme, const QLocale& locale) {
    Pie result;
    if (given.isEmpty())
        return result;
    const bool negative = std::any_of(given.cbegin(), given.cend(),
                                      [](const MiniBarPoint& point) { return point.value < 0; });
    // Checked on the given points, before small ones are summed, so a negative value cannot vanish
    // inside the combined slice. Disc and slices stay empty, and paint takes the non-empty note as
    // its sign to draw only that.
    if (negative) {
        result.note = negativePieNote();
        const QFontMetricsF metrics(theme.font(labelPixels));
        const QSizeF size(metrics.horizontalAdvance(result.note), metrics.height());
        result.noteBox = QRectF(row.center() - QPointF(size.width() / 2, size.height() / 2), size);
        return result;
    }
    const QList<MiniBarPoint> points = pieShares(given);
    const QFont font = theme.font(labelPixels);
    const QFontMetricsF metrics(font);
    const qreal rowStep = std::max(swatch, metrics.height()) + legendRowGap;
    qreal legendWidth = 0;
    for (const MiniBarPoint& point : points)
        legendWidth = std::max(legendWidth, metrics.horizontalAdvance(legendText(point, locale)));
    legendWidth += swatch + 8;
    // The legend's columns, each as tall as the row holds, so it never grows past the disc.
    const qsizetype perColumn =
        std::max<qsizetype>(1, qsizetype((row.height() + legendRowGap) / rowStep));
    const qsizetype columnCount = (points.size() + perColumn - 1) / perColumn;
    const qsizetype rows = std::min<qsizetype>(points.size(), perColumn);
    const qreal legendBlock =
        legendWidth * qreal(columnCount) + legendColumnGap * qreal(columnCount - 1);
    const qreal diameter = row.height();
    const qreal width = diameter + legendGap + legendBlock;
    // Disc, gap and legend are centred as one block, so the disc itself sits left of the middle.
    const qreal left = row.center().x() - width / 2;
    result.disc = QRectF(left, row.top(), diameter, diameter);

    double total = 0;
    for (const MiniBarPoint& point : points)
        total += std::max(0.0, point.value);
    const qreal legendHeight = rowStep * qreal(rows) - legendRowGap;
    const qreal legendTop = row.center().y() - legendHeight / 2;
    double start = 90; // twelve o'clock, going clockwise
    for (qsizetype i = 0; i < points.size(); ++i) {
        Slice slice;
        slice.colour = theme.chartSeries[i % theme.chartSeries.size()];
        slice.startDegrees = start;
        // Negative spans run clockwise in Qt. Values 3 and 1 give -270 and -90, the second slice
        // starting at -180. When the total is zero every span is 0, which avoids a division by
        // zero.
        slice.spanDegrees = total > 0 ? -360.0 * std::max(0.0, points[i].value) / total : 0;
        start += slice.spanDegrees;
        const qreal rowHeight = rowStep - legendRowGap;
        // The legend fills downwards first: the whole quotient picks the column and the remainder
        // the row.
        const qreal x = result.disc.right() + legendGap +
                        qreal(i / perColumn) * (legendWidth + legendColumnGap);
        const qreal y = legendTop + qreal(i % perColumn) * rowStep;
        slice.swatch = QRectF(x, y + (rowHeight - swatch) / 2, swatch, swatch);
        slice.legend = QRectF(x + swatch + 8, y, legendWidth - swatch - 8, rowHeight);
        slice.text = legendText(points[i], locale);
        result.slices << slice;
    }
    return result;
}

QList<ChartPainter::Column> ChartPainter::grown(QList<Column> columns,
                                                const QList<MiniBarPoint>& points, qreal progress) {
    // The finished chart keeps the value texts written by columns; before that they are replaced
    // with counted ones.
    if (progress >= 1)
        return columns;
    const int count = int(columns.size());
    for (int i = 0; i < count && i < points.size(); ++i) {
        const double share = SceneMotion::barShare(progress, i, count);
        // One share drives both the height and the number, so they arrive together.
        columns[i] = grownColumn(columns[i], share, countedNumber(points[i].value, share));
    }
    return columns;
}

ChartPainter::Pie ChartPainter::swept(Pie pie, qreal progress) {
    if (progress >= 1)
        return pie;
    const double reach = -360.0 * SceneMotion::easeOut(progress);
    for (Slice& slice : pie.slices) {
        // How far the sweep has entered this slice. With the sweep at -180, a slice starting at 0
        // with span -120 has left = -90 and is cut to -90; one starting at -120 gets +30, not
        // reached yet, so its span is 0. Swatches and legend texts are untouched and show from the
        // start.
        const double left = reach - (slice.startDegrees - 90); // negative while some is left
        slice.spanDegrees = left >= 0 ? 0 : std::max(slice.spanDegrees, left);
    }
    return pie;
}

void ChartPainter::paint(QPainter& painter, const QRectF& row, const QString& type,
                         const QList<MiniBarPoint>& points, const AppTheme& theme,
                         const QLocale& locale, qreal progress) {
    if (points.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (isPie(type)) {
        const Pie shape = swept(pie(points, row, theme, locale), progress);
        if (!shape.note.isEmpty()) {
            painter.setFont(theme.font(labelPixels));
            painter.setPen(theme.textSecondary);
            painter.drawText(shape.noteBox, Qt::AlignCenter | Qt::TextSingleLine, shape.note);
            // This early return needs its own restore to balance the save above.
            painter.restore();
            return;
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.raised);
        painter.drawEllipse(shape.disc); // shows when no value is positive
        // A thin edge in the card's colour keeps neighbouring slices apart.
        painter.setPen(QPen(theme.surface, 2));
        for (const Slice& slice : shape.slices) {
            // An empty slice would still have its edge stroked as a line from the centre.
            if (slice.spanDegrees == 0)
                continue;
            painter.setBrush(slice.colour);
            // A lone positive value fills the circle; drawn as a pie it would show a seam along
            // its radius. The tolerance allows for rounding in the division.
            if (slice.spanDegrees <= -359.999)
                painter.drawEllipse(shape.disc);
            else
                painter.drawPie(shape.disc, qRound(slice.startDegrees * 16),
                                qRound(slice.spanDegrees * 16));
        }
        painter.setPen(Qt::NoPen);
        painter.setFont(theme.font(labelPixels));
        for (const Slice& slice : shape.slices) {
            QPainterPath box;
            box.addRoundedRect(slice.swatch, 3, 3);
            painter.fillPath(box, slice.colour);
            painter.setPen(theme.textSecondary);
            painter.drawText(slice.legend, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             slice.text);
        }
    } else {
        const QList<Column> laid = grown(columns(points, row, theme, locale), points, progress);
        // Drawn before the bars, so they cover the line where they meet it.
        if (const std::optional<qreal> zero = zeroLine(laid)) {
            painter.setPen(QPen(theme.textMuted, 1));
            painter.drawLine(QPointF(laid.first().value.left(), *zero),
                             QPointF(laid.last().value.right(), *zero));
        }
        paintBarColumns(painter, laid, 6, theme.monoFont(valuePixels), theme.font(labelPixels),
                        theme);
    }
    painter.restore();
}

} // namespace corvena
