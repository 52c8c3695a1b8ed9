#include "chart_painter.h"

#include "number_text.h"
#include "scene_motion.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace corvena {

namespace {

qreal lineHeight(const QFont& font) {
    return QFontMetricsF(font).height();
}

QString legendText(const MiniBarPoint& point) {
    return point.label + QStringLiteral("  ") + compactNumber(point.value);
}

} // namespace

QList<ChartPainter::Column> ChartPainter::columns(const QList<MiniBarPoint>& points,
                                                  const QRectF& row, const AppTheme& theme) {
    QList<Column> result;
    if (points.isEmpty())
        return result;
    double highest = 0;
    double lowest = 0;
    for (const MiniBarPoint& point : points) {
        highest = std::max(highest, point.value);
        lowest = std::min(lowest, point.value);
    }
    const bool negative = lowest < 0;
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
    const qreal zero = negative ? row.top() + valueRoom + room * qreal(highest / span) : plotBottom;
    qreal left = row.center().x() - columnWidth * qreal(points.size()) / 2;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const MiniBarPoint& point = points[i];
        const qreal centre = left + columnWidth / 2;
        const qreal height = std::clamp(qreal(std::abs(point.value) / span * room),
                                        MiniBarsPainter::minBarHeight, room);
        Column column;
        column.below = point.value < 0;
        if (column.below) {
            column.bar = QRectF(centre - barWidth / 2, zero, barWidth, height);
            column.value = QRectF(left, column.bar.bottom() + valueGap, columnWidth, valueHeight);
        } else {
            column.bar = QRectF(centre - barWidth / 2, zero - height, barWidth, height);
            column.value =
                QRectF(left, column.bar.top() - valueGap - valueHeight, columnWidth, valueHeight);
        }
        column.label = QRectF(left + 4, labelTop, columnWidth - 8, labelHeight);
        column.valueText = compactNumber(point.value);
        column.labelText = point.label;
        column.colour = theme.chartSeries[i % theme.chartSeries.size()];
        result << column;
        left += columnWidth;
    }
    return result;
}

std::optional<qreal> ChartPainter::zeroLine(const QList<Column>& columns) {
    for (const Column& column : columns) {
        if (column.below)
            return column.bar.top();
    }
    return std::nullopt;
}

ChartPainter::Pie ChartPainter::pie(const QList<MiniBarPoint>& points, const QRectF& row,
                                    const AppTheme& theme) {
    Pie result;
    if (points.isEmpty())
        return result;
    const bool negative = std::any_of(points.cbegin(), points.cend(),
                                      [](const MiniBarPoint& point) { return point.value < 0; });
    if (negative) {
        result.note = negativePieNote();
        const QFontMetricsF metrics(theme.font(labelPixels));
        const QSizeF size(metrics.horizontalAdvance(result.note), metrics.height());
        result.noteBox = QRectF(row.center() - QPointF(size.width() / 2, size.height() / 2), size);
        return result;
    }
    const QFont font = theme.font(labelPixels);
    const QFontMetricsF metrics(font);
    const qreal rowStep = std::max(swatch, metrics.height()) + legendRowGap;
    qreal legendWidth = 0;
    for (const MiniBarPoint& point : points)
        legendWidth = std::max(legendWidth, metrics.horizontalAdvance(legendText(point)));
    legendWidth += swatch + 8;
    const qreal diameter = row.height();
    const qreal width = diameter + legendGap + legendWidth;
    const qreal left = row.center().x() - width / 2;
    result.disc = QRectF(left, row.top(), diameter, diameter);

    double total = 0;
    for (const MiniBarPoint& point : points)
        total += std::max(0.0, point.value);
    const qreal legendHeight = rowStep * qreal(points.size()) - legendRowGap;
    qreal y = row.center().y() - legendHeight / 2;
    const qreal legendLeft = result.disc.right() + legendGap;
    double start = 90; // twelve o'clock, going clockwise
    for (qsizetype i = 0; i < points.size(); ++i) {
        Slice slice;
        slice.colour = theme.chartSeries[i % theme.chartSeries.size()];
        slice.startDegrees = start;
        slice.spanDegrees = total > 0 ? -360.0 * std::max(0.0, points[i].value) / total : 0;
        start += slice.spanDegrees;
        const qreal rowHeight = rowStep - legendRowGap;
        slice.swatch = QRectF(legendLeft, y + (rowHeight - swatch) / 2, swatch, swatch);
        slice.legend = QRectF(legendLeft + swatch + 8, y, legendWidth - swatch - 8, rowHeight);
        slice.text = legendText(points[i]);
        result.slices << slice;
        y += rowStep;
    }
    return result;
}

QList<ChartPainter::Column> ChartPainter::grown(QList<Column> columns,
                                                const QList<MiniBarPoint>& points, qreal progress) {
    if (progress >= 1)
        return columns;
    const int count = int(columns.size());
    for (int i = 0; i < count && i < points.size(); ++i) {
        const double share = SceneMotion::barShare(progress, i, count);
        columns[i] = grownColumn(columns[i], share, countedNumber(points[i].value, share));
    }
    return columns;
}

ChartPainter::Pie ChartPainter::swept(Pie pie, qreal progress) {
    if (progress >= 1)
        return pie;
    const double reach = -360.0 * SceneMotion::easeOut(progress);
    for (Slice& slice : pie.slices) {
        const double left = reach - (slice.startDegrees - 90); // negative while some is left
        slice.spanDegrees = left >= 0 ? 0 : std::max(slice.spanDegrees, left);
    }
    return pie;
}

void ChartPainter::paint(QPainter& painter, const QRectF& row, const QString& type,
                         const QList<MiniBarPoint>& points, const AppTheme& theme, qreal progress) {
    if (points.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (isPie(type)) {
        const Pie shape = swept(pie(points, row, theme), progress);
        if (!shape.note.isEmpty()) {
            painter.setFont(theme.font(labelPixels));
            painter.setPen(theme.textSecondary);
            painter.drawText(shape.noteBox, Qt::AlignCenter | Qt::TextSingleLine, shape.note);
            painter.restore();
            return;
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.raised);
        painter.drawEllipse(shape.disc); // shows when no value is positive
        // A thin edge in the card's colour keeps neighbouring slices apart.
        painter.setPen(QPen(theme.surface, 2));
        for (const Slice& slice : shape.slices) {
            if (slice.spanDegrees == 0)
                continue;
            painter.setBrush(slice.colour);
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
        const QList<Column> laid = grown(columns(points, row, theme), points, progress);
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
