/*
 * Paints a disc with a triangle on it, both scaled from the one diameter fixed at construction.
 * The theme is held by reference, so it must outlive the widget.
 */
#include "product_mark.h"

#include <QPainter>
#include <QPainterPath>

namespace corvena {

ProductMark::ProductMark(const AppTheme& theme, int diameter, QWidget* parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_diameter(diameter) {
    setFixedSize(diameter, diameter);
}

void ProductMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset keeps the smoothed edge inside the widget: a diameter of 40 spans 0.5 to 39.5.
    const QRectF disc(0.5, 0.5, m_diameter - 1.0, m_diameter - 1.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_theme.primary);
    painter.drawEllipse(disc);
    // A play triangle, nudged right so it looks centred.
    const qreal r = m_diameter * 0.2;
    // For a diameter of 40, r is 8 and the centre moves from 20 to 21.44.
    const QPointF c = disc.center() + QPointF(r * 0.18, 0);
    QPainterPath triangle;
    triangle.moveTo(c + QPointF(-r * 0.8, -r));
    triangle.lineTo(c + QPointF(r * 1.0, 0));
    triangle.lineTo(c + QPointF(-r * 0.8, r));
    triangle.closeSubpath();
    painter.setBrush(m_theme.windowBackground);
    painter.drawPath(triangle);
}

} // namespace corvena
