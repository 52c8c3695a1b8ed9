#pragma once

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>

class QPainter;

namespace corvena {

// A row of bars drawn from a narration text: the pattern depends only on the text, so it stays
// put between redraws and changes with the words.
class WaveformPainter {
public:
    static constexpr qreal barWidth = 2;
    static constexpr qreal opacity = 0.65;

    static int barCount(qreal width);
    static int barHeight(const QString& text, int index);
    // Bars spread over the box's full width, first at its left edge, last at its right edge,
    // centred vertically. No bars for an empty text.
    static QList<QRectF> bars(const QString& text, const QRectF& box);
    static void paint(QPainter& painter, const QRectF& box, const QString& text,
                      const QColor& colour);
};

} // namespace corvena
