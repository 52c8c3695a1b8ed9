/*
 * Shows one named icon in a fixed square, leaving the drawing to the shared icon painter; a new
 * name or colour schedules a repaint.
 */
#include "icon_glyph.h"

#include "ui/theme/icons.h"

#include <QPainter>

namespace corvena {

IconGlyph::IconGlyph(const QString& name, const QColor& color, int pixelSize, QWidget* parent)
    : QWidget(parent)
    , m_name(name)
    , m_color(color)
    , m_size(pixelSize) {
    setFixedSize(pixelSize, pixelSize);
    // Mouse events go to the widget underneath, so a glyph placed on a button does not block its
    // clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconGlyph::setName(const QString& name) {
    m_name = name;
    update();
}

void IconGlyph::setColor(const QColor& color) {
    m_color = color;
    update();
}

void IconGlyph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    Icons::paint(painter, rect(), m_name, m_color);
}

} // namespace corvena
