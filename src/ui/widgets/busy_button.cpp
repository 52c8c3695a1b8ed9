/*
 * Switches a push button between its idle look and a child spinner. The idle label and icon are
 * stored apart from what is displayed, so they can change during the busy state and appear when it
 * ends. A new busy label reaches the text at the next setBusy call.
 */
#include "busy_button.h"

#include "spinner.h"

#include <QFontMetrics>

namespace corvena {

BusyButton::BusyButton(const QString& label, const QColor& spinnerColor, QWidget* parent)
    : QPushButton(label, parent)
    , m_label(label)
    , m_spinner(new Spinner(spinnerColor, 16, this)) {
    m_spinner->hide();
}

void BusyButton::setLabel(const QString& label, const QIcon& icon) {
    m_label = label;
    m_icon = icon;
    if (!m_busy) {
        setText(label);
        setIcon(icon);
    }
}

void BusyButton::setBusy(bool busy) {
    m_busy = busy;
    setEnabled(!busy);
    // The busy label keeps room for the spinner on its left.
    setText(busy ? (m_busyLabel.isEmpty() ? QString() : QStringLiteral("      ") + m_busyLabel)
                 : m_label);
    setIcon(busy ? QIcon() : m_icon);
    m_spinner->setVisible(busy);
    place();
}

void BusyButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    place();
}

void BusyButton::place() {
    const int y = (height() - m_spinner->height()) / 2;
    if (m_busyLabel.isEmpty()) {
        m_spinner->move((width() - m_spinner->width()) / 2, y);
        return;
    }
    // The measured text includes the leading spaces, so the spinner lands on them: a width of 200
    // and a text of 120 put it at x = 40.
    const int textWidth = QFontMetrics(font()).horizontalAdvance(text());
    m_spinner->move((width() - textWidth) / 2, y);
}

} // namespace corvena
