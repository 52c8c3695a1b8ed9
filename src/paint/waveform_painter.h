#pragma once

#include <QColor>
#include <QImage>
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
    static constexpr int minHeight = 4; // a code unit's lowest four bits, plus 4
    static constexpr int maxHeight = 19;

    static int barCount(qreal width);
    static int barHeight(const QString& text, int index);
    // Bars spread over the box's full width, first at its left edge, last at its right edge,
    // centred vertically. No bars for an empty text.
    static QList<QRectF> bars(const QString& text, const QRectF& box);
    // One pre-drawn bar per height, so a strip of many blocks blits its bars instead of
    // rasterising each rounded box.
    class Bars {
    public:
        explicit Bars(const QColor& colour);
        const QImage& bar(int height) const { return m_bars[height - minHeight]; }
        const QColor& fill() const { return m_fill; }

    private:
        QColor m_fill;
        QImage m_bars[maxHeight - minHeight + 1];
    };
    static void paint(QPainter& painter, const QRectF& box, const QString& text,
                      const QColor& colour);
    static void paint(QPainter& painter, const QRectF& box, const QString& text, const Bars& bars);
};

} // namespace corvena
