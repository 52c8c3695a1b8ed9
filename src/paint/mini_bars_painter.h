#pragma once

#include "app_theme.h"
#include "bar_columns.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>

class QPainter;

namespace corvena {

struct MiniBarPoint {
    QString label;
    double value = 0;
};

// The small bar chart of a chart card: one column per point, standing on a common bottom line,
// the bars scaled against the largest value (at least 1).
class MiniBarsPainter {
public:
    static constexpr qreal rowHeight = 120;
    static constexpr qreal maxBarHeight = 70;
    static constexpr qreal minBarHeight = 3;
    static constexpr qreal barWidth = 26;
    static constexpr qreal labelWidth = 40;
    static constexpr qreal columnSpacing = 6; // on each side of a column
    static constexpr qreal valueGap = 3;
    static constexpr qreal labelGap = 4;
    static constexpr qreal valuePixels = 10;
    static constexpr qreal labelPixels = 9.5;

    using Column = BarColumn;

    static double scale(const QList<MiniBarPoint>& points);
    static qreal barHeight(double value, double scale);
    // Columns of a row, centred horizontally in it.
    static QList<Column> layout(const QList<MiniBarPoint>& points, const QRectF& row,
                                const AppTheme& theme);
    static void paint(QPainter& painter, const QRectF& row, const QList<MiniBarPoint>& points,
                      const AppTheme& theme);
};

} // namespace corvena
