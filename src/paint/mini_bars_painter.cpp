/*
 * Places and draws a row of small bars with a value above and a label below each. paint() takes
 * its geometry from layout(), which finds one scale for the whole row and then works upwards from
 * the row's bottom edge: label, bar, value. An empty list gives no columns and draws nothing.
 */
#include "mini_bars_painter.h"

#include "number_text.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace corvena {

namespace {

qreal lineHeight(const QFont& font) {
    return QFontMetricsF(font).height();
}

} // namespace

// Starting from 1 keeps the divisor in barHeight() above zero, even when the values are all zero
// or negative.
double MiniBarsPainter::scale(const QList<MiniBarPoint>& points) {
    double largest = 1;
    for (const MiniBarPoint& point : points)
        largest = std::max(largest, point.value);
    return largest;
}

qreal MiniBarsPainter::barHeight(double value, double scale) {
    // With a scale of 10, a value of 5 gives 35 pixels. Zero and negative values get the minimum
    // of 3, so their column still shows a bar.
    return std::clamp(qreal(value / scale * maxBarHeight), minBarHeight, maxBarHeight);
}

QList<MiniBarsPainter::Column> MiniBarsPainter::layout(const QList<MiniBarPoint>& points,
                                                       const QRectF& row, const AppTheme& theme) {
    QList<Column> columns;
    if (points.isEmpty())
        return columns;
    const double top = scale(points);
    // The wider of bar and label decides: 40 + 2 × 6 = 52 pixels a column, so three points take
    // 156, centred in the row.
    const qreal columnWidth = std::max(barWidth, labelWidth) + 2 * columnSpacing;
    const qreal valueHeight = lineHeight(theme.monoFont(valuePixels));
    const qreal labelHeight = lineHeight(theme.monoFont(labelPixels));
    qreal left = row.center().x() - columnWidth * qreal(points.size()) / 2;
    const qreal labelTop = row.bottom() - labelHeight;
    const qreal barBottom = labelTop - labelGap;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const MiniBarPoint& point = points[i];
        const qreal centre = left + columnWidth / 2;
        const qreal height = barHeight(point.value, top);
        Column column;
        column.bar = QRectF(centre - barWidth / 2, barBottom - height, barWidth, height);
        // The value sits on its own bar's top, so values stand at different heights while the
        // labels share one line.
        column.value = QRectF(centre - columnWidth / 2 + columnSpacing,
                              column.bar.top() - valueGap - valueHeight,
                              columnWidth - 2 * columnSpacing, valueHeight);
        column.label = QRectF(centre - labelWidth / 2, labelTop, labelWidth, labelHeight);
        column.valueText = readableNumber(point.value, numberLocale({}));
        column.labelText = point.label;
        // Colours repeat from the start when there are more points than series colours; the theme
        // must hold at least one.
        column.colour = theme.chartSeries[i % theme.chartSeries.size()];
        columns << column;
        left += columnWidth;
    }
    return columns;
}

void MiniBarsPainter::paint(QPainter& painter, const QRectF& row, const QList<MiniBarPoint>& points,
                            const AppTheme& theme) {
    const QList<Column> columns = layout(points, row, theme);
    if (columns.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paintBarColumns(painter, columns, 3, theme.monoFont(valuePixels), theme.monoFont(labelPixels),
                    theme);
    painter.restore();
}

} // namespace corvena
