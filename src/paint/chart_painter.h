#pragma once

#include "app_theme.h"
#include "mini_bars_painter.h"
#include "number_text.h"

#include <QColor>
#include <QList>
#include <QLocale>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace corvena {

// The full-size chart of a chart scene in a video frame: columns for "bar_chart", a pie with a
// legend for "pie_chart", each point with its value and label, in the mini chart's colours.
// Measures are in the card's logical pixels, like the card's.
class ChartPainter {
public:
    static constexpr qreal rowHeight = 220;
    static constexpr qreal maxColumnWidth = 132;
    static constexpr qreal maxBarWidth = 64;
    static constexpr qreal valuePixels = 16;
    static constexpr qreal labelPixels = 13;
    static constexpr qreal valueGap = 6;
    static constexpr qreal labelGap = 8;
    static constexpr qreal legendGap = 32;    // between the pie and its legend
    static constexpr qreal legendRowGap = 10; // between legend rows
    static constexpr qreal swatch = 12;
    static constexpr qreal legendColumnGap = 24;
    // A pie shows this many slices at most: past it the smallest gather into one "Other".
    static constexpr int maxSlices = 8;
    // Past this many bars the labels (and values that would touch) are shown on every n-th bar.
    static constexpr int maxLabelledBars = 12;

    using Column = BarColumn;

    struct Slice {
        double startDegrees = 90; // Qt's angles: 0 at three o'clock, counter-clockwise
        double spanDegrees = 0;   // negative: clockwise from twelve o'clock
        QColor colour;
        QRectF swatch;
        QRectF legend; // label and value
        QString text;
    };

    struct Pie {
        QRectF disc;
        QList<Slice> slices;
        // A pie cannot show a negative share: it is not drawn, and this says why instead.
        QString note;
        QRectF noteBox;
    };

    static QString negativePieNote() {
        return QStringLiteral("A pie chart cannot show negative values");
    }

    static bool isPie(const QString& type) { return type == QLatin1String("pie_chart"); }
    static QString otherLabel() { return QStringLiteral("Other"); }

    // The points a pie shows: all of them up to maxSlices; past it the largest maxSlices - 1 in
    // their order and "Other" last, its value their sum.
    static QList<MiniBarPoint> pieShares(const QList<MiniBarPoint>& points);

    // Bars scaled against the largest value (at least 1), as in the mini chart. With a negative
    // value the bars stand on a zero line, the negative ones hanging below it with their value
    // under them, scaled against the largest size on either side.
    static QList<Column> columns(const QList<MiniBarPoint>& points, const QRectF& row,
                                 const AppTheme& theme, const QLocale& locale = numberLocale({}));
    // Where the zero line runs; none when no value is negative.
    static std::optional<qreal> zeroLine(const QList<Column>& columns);
    // Slices share the values (of pieShares); a point of zero gets no slice but keeps its legend
    // row. The legend fills columns of the row's height beside the disc. Any negative value
    // gives no pie, only the note.
    static Pie pie(const QList<MiniBarPoint>& points, const QRectF& row, const AppTheme& theme,
                   const QLocale& locale = numberLocale({}));

    // The chart `progress` of the way through its build: bars grown one after another with
    // their values counting, the pie swept round; 1 is the finished chart.
    static void paint(QPainter& painter, const QRectF& row, const QString& type,
                      const QList<MiniBarPoint>& points, const AppTheme& theme,
                      const QLocale& locale = numberLocale({}), qreal progress = 1);
    // The bars as they stand `progress` of the way through the build.
    static QList<Column> grown(QList<Column> columns, const QList<MiniBarPoint>& points,
                               qreal progress);
    // The slices as far as the pie has swept, clockwise from twelve o'clock.
    static Pie swept(Pie pie, qreal progress);
};

} // namespace corvena
