#include "waveform_painter.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace corvena {

int WaveformPainter::barCount(qreal width) {
    return int(std::floor(std::clamp(width / 5, qreal(6), qreal(48))));
}

int WaveformPainter::barHeight(const QString& text, int index) {
    if (text.isEmpty())
        return 0;
    return (text.at(index % text.size()).unicode() & 0xF) + 4;
}

QList<QRectF> WaveformPainter::bars(const QString& text, const QRectF& box) {
    QList<QRectF> result;
    if (text.isEmpty())
        return result;
    const int count = barCount(box.width());
    const qreal step = count > 1 ? (box.width() - barWidth) / (count - 1) : 0;
    for (int i = 0; i < count; ++i) {
        const qreal height = barHeight(text, i);
        result << QRectF(box.left() + i * step, box.center().y() - height / 2, barWidth, height);
    }
    return result;
}

void WaveformPainter::paint(QPainter& painter, const QRectF& box, const QString& text,
                            const QColor& colour) {
    QColor fill = colour;
    fill.setAlphaF(float(colour.alphaF() * opacity));
    QPainterPath path;
    for (const QRectF& bar : bars(text, box))
        path.addRoundedRect(bar, 1, 1);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, fill);
    painter.restore();
}

} // namespace corvena
