/*
 * Animates and draws chart columns whose boxes are already laid out. grownColumn returns a copy
 * cut to a share of its full height, and paintBarColumns draws columns, grown or finished, in list
 * order. Both use the below flag to tell which end of the bar rests on the baseline.
 */
#include "bar_columns.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>

namespace corvena {

BarColumn grownColumn(BarColumn column, double share, const QString& valueText) {
    const qreal full = column.bar.height();
    const qreal height = full * std::clamp(share, 0.0, 1.0);
    if (column.below) {
        // The top stays on the zero line and the value follows the moving bottom: a 100-pixel bar
        // at share 0.25 keeps 25, so the value shifts by -75.
        column.bar.setHeight(height);
        column.value.translate(0, height - full);
    } else {
        column.bar.setTop(column.bar.bottom() - height);
        column.value.translate(0, full - height);
    }
    column.valueText = valueText;
    return column;
}

void paintBarColumns(QPainter& painter, const QList<BarColumn>& columns, qreal cornerRadius,
                     const QFont& valueFont, const QFont& labelFont, const AppTheme& theme) {
    const QFontMetricsF labelMetrics(labelFont);
    for (const BarColumn& column : columns) {
        const QRectF& box = column.bar;
        // A bar 4 pixels tall gets radius 2 at most, so the curves never start below its middle.
        const qreal radius = std::min(cornerRadius, box.height() / 2);
        QPainterPath bar;
        bar.moveTo(box.bottomLeft());
        bar.lineTo(box.left(), box.top() + radius);
        bar.quadTo(box.topLeft(), QPointF(box.left() + radius, box.top()));
        bar.lineTo(box.right() - radius, box.top());
        bar.quadTo(box.topRight(), QPointF(box.right(), box.top() + radius));
        bar.lineTo(box.bottomRight());
        bar.closeSubpath();
        if (column.below) {
            // The same shape upside down: rounded at the bottom, square on the zero line.
            QTransform flip;
            // The scale acts on points first, so y becomes top + bottom - y, which swaps the two
            // edges in place.
            flip.translate(0, box.top() + box.bottom());
            flip.scale(1, -1);
            bar = flip.map(bar);
        }
        painter.fillPath(bar, column.colour);

        painter.setFont(valueFont);
        painter.setPen(theme.textSecondary);
        painter.drawText(column.value, Qt::AlignHCenter | Qt::AlignBottom, column.valueText);
        painter.setFont(labelFont);
        painter.setPen(theme.textMuted);
        painter.drawText(
            column.label, Qt::AlignCenter | Qt::TextSingleLine,
            labelMetrics.elidedText(column.labelText, Qt::ElideRight, column.label.width()));
    }
}

} // namespace corvena
