/*
 * Paints a checkable button as a track with a knob. QAbstractButton keeps the checked, focused and
 * enabled states, and painting just reads them. The theme is held by reference and read at each
 * paint, so it must outlive the switch.
 */
#include "toggle_switch.h"

#include "paint/app_theme.h"

#include <QPainter>

namespace corvena {

ToggleSwitch::ToggleSwitch(const AppTheme& theme, QWidget* parent)
    : QAbstractButton(parent)
    , m_theme(theme) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.5);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? m_theme.primary : m_theme.border);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const qreal knob = track.height() - 6;
    // At 40 by 22 the track is 38 by 20 and the knob 14, so x is 4 when off and 39 - 3 - 14 = 22
    // when on.
    const qreal x = isChecked() ? track.right() - 3 - knob : track.left() + 3;
    painter.setBrush(isChecked() ? m_theme.onPrimary : m_theme.textSecondary);
    painter.drawEllipse(QRectF(x, track.top() + 3, knob, knob));
    if (hasFocus()) { // the focus ring: the accent, or the text colour on the accent's track
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(isChecked() ? m_theme.text : m_theme.primary, 1.5));
        const QRectF ring = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        painter.drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
    }
}

} // namespace corvena
