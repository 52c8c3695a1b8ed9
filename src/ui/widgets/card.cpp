/*
 * Paints a rounded panel behind its children, in the theme's colours or in a tint. The theme is
 * held by reference and must outlive the card.
 */
#include "card.h"

#include "paint/app_theme.h"

#include <QPainter>

namespace corvena {

Card::Card(const AppTheme& theme, QWidget* parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_radius(theme.cardRadius) {
    setContentsMargins(16, 16, 16, 16);
}

void Card::setTint(const QColor& tint) {
    m_tint = tint;
    update();
}

void Card::setRadius(int radius) {
    m_radius = radius;
    update();
}

void Card::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_theme.surface;
    QColor border = m_theme.border;
    // A default QColor is invalid, so passing one to setTint brings back the plain surface.
    if (m_tint.isValid()) {
        fill = m_tint;
        fill.setAlphaF(m_theme.tintOpacity);
        border = m_tint;
        border.setAlphaF(m_theme.tintBorderOpacity);
    }
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    // Half a pixel inwards, the 1-pixel pen covers whole pixels instead of blurring over two.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
}

} // namespace corvena
