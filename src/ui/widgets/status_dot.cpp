/*
 * Paints a dot and a label in one colour, in a widget whose fixed size is measured once from the
 * label and font.
 */
#include "status_dot.h"

#include <QFontMetrics>
#include <QPainter>

namespace corvena {

namespace {

constexpr int dotSize = 8;
constexpr int gap = 6;

} // namespace

StatusDot::StatusDot(const QString& label, const QColor& color, const QFont& font, QWidget* parent)
    : QWidget(parent)
    , m_label(label)
    , m_color(color) {
    setFont(font);
    // sizeHint() measures with the widget's font, so setFont has to come first.
    setFixedSize(sizeHint());
}

QSize StatusDot::sizeHint() const {
    const QFontMetrics metrics(font());
    return {dotSize + gap + metrics.horizontalAdvance(m_label) + 1,
            qMax(dotSize, metrics.height())};
}

void StatusDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    // Centred vertically: in a widget 17 pixels high the dot starts at 4.5.
    painter.drawEllipse(QRectF(0, (height() - dotSize) / 2.0, dotSize, dotSize));
    painter.setPen(m_color);
    painter.drawText(QRectF(dotSize + gap, 0, width(), height()), Qt::AlignVCenter, m_label);
}

} // namespace corvena
