/*
 * Turns a text into a row of small bars and draws them. bars() works out the rectangles from the
 * box and the text's code units, and paint() either copies images prepared in Bars or fills one
 * path, depending on the painter's scale. Bars holds an image for each height barHeight() gives
 * for a non-empty text, so the two ranges must change together.
 */
#include "waveform_painter.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace corvena {

int WaveformPainter::barCount(qreal width) {
    // One bar per 5 units of width, within 6 to 48: a width of 200 gives 40 bars, a width of 20
    // still gives 6.
    return int(std::floor(std::clamp(width / 5, qreal(6), qreal(48))));
}

int WaveformPainter::barHeight(const QString& text, int index) {
    if (text.isEmpty())
        return 0;
    // 'a' is 0x61, so 1 + 4 = 5; 'o' is 0x6F, so 15 + 4 = 19. The index wraps, so a short text
    // repeats its pattern.
    return (text.at(index % text.size()).unicode() & 0xF) + 4;
}

QList<QRectF> WaveformPainter::bars(const QString& text, const QRectF& box) {
    QList<QRectF> result;
    if (text.isEmpty())
        return result;
    const int count = barCount(box.width());
    // The last bar's own width is taken off first: 40 bars in a width of 200 step by 198 / 39, so
    // the last starts at 198 and ends at 200.
    const qreal step = count > 1 ? (box.width() - barWidth) / (count - 1) : 0;
    for (int i = 0; i < count; ++i) {
        const qreal height = barHeight(text, i);
        result << QRectF(box.left() + i * step, box.center().y() - height / 2, barWidth, height);
    }
    return result;
}

WaveformPainter::Bars::Bars(const QColor& colour)
    : m_fill(colour) {
    m_fill.setAlphaF(float(colour.alphaF() * opacity));
    const QColor fill = m_fill;
    for (int height = minHeight; height <= maxHeight; ++height) {
        QImage& image = m_bars[height - minHeight];
        image = QImage(int(barWidth), height, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(0, 0, barWidth, height), 1, 1);
        painter.fillPath(shape, fill);
    }
}

void WaveformPainter::paint(QPainter& painter, const QRectF& box, const QString& text,
                            const QColor& colour) {
    paint(painter, box, text, Bars(colour));
}

void WaveformPainter::paint(QPainter& painter, const QRectF& box, const QString& text,
                            const Bars& sprites) {
    const QList<QRectF> rects = bars(text, box);
    const bool plain = !painter.worldTransform().isScaling() && painter.device() &&
                       painter.device()->devicePixelRatio() == 1;
    if (plain) {
        // Positions are rounded to whole pixels, since an image copied to a fractional position
        // would be resampled and blurred. An odd height makes these fractions: 5 high around a
        // centre of 20 starts at 17.5.
        for (const QRectF& bar : rects)
            painter.drawImage(QPointF(qRound(bar.left()), qRound(bar.top())),
                              sprites.bar(int(bar.height())));
        return;
    }
    // Scaled or high-density output: real shapes, so the bars stay sharp.
    QPainterPath path;
    for (const QRectF& bar : rects)
        path.addRoundedRect(bar, 1, 1);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, sprites.fill());
    painter.restore();
}

} // namespace corvena
