/*
 * Paints a dot and a label in a rounded box, deriving fill, border, dot and text from one colour.
 * The size depends on the label and font alone, so a new colour needs a repaint but no new layout.
 * The theme is held by reference and read at each paint, so it must outlive the widget.
 */
#include "status_pill.h"

#include "paint/app_theme.h"
#include "ui/theme/theme_fonts.h"

#include <QFontMetrics>
#include <QPainter>

namespace corvena {

namespace {

constexpr int padding = 10;
constexpr int dotSize = 7;
constexpr int gap = 6;
constexpr int pillHeight = 26;

} // namespace

StatusPill::StatusPill(const AppTheme& theme, const QString& label, QWidget* parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_label(label)
    , m_color(theme.textMuted) {
    setFont(uiFont(theme, theme.smallFontSize, QFont::DemiBold));
    // sizeHint() measures with the font set just above.
    setFixedSize(sizeHint());
}

void StatusPill::setColor(const QColor& color) {
    m_color = color;
    update();
}

QSize StatusPill::sizeHint() const {
    return {padding * 2 + dotSize + gap + QFontMetrics(font()).horizontalAdvance(m_label),
            pillHeight};
}

void StatusPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_color;
    fill.setAlphaF(m_theme.tintOpacity);
    QColor border = m_color;
    border.setAlphaF(m_theme.tintBorderOpacity);
    // Half a pixel inwards, so the 1 pixel border falls inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawEllipse(QRectF(padding, (pillHeight - dotSize) / 2.0, dotSize, dotSize));
    painter.setPen(m_color);
    painter.drawText(QRectF(padding + dotSize + gap, 0, width(), pillHeight), Qt::AlignVCenter,
                     m_label);
}

} // namespace corvena
