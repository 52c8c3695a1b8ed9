#include "busy_button.h"

#include "spinner.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QStyle>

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
    // A focused button that turns busy keeps the focus, inert, so the next key does not land on
    // its neighbour (Qt hands a disabled widget's focus on); any other is disabled.
    m_holdingFocus = busy && hasFocus();
    setEnabled(!busy || m_holdingFocus);
    setProperty("busy", busy);
    style()->unpolish(this);
    style()->polish(this);
    // The busy label keeps room for the spinner on its left.
    setText(busy ? (m_busyLabel.isEmpty() ? QString() : QStringLiteral("      ") + m_busyLabel)
                 : m_label);
    setIcon(busy ? QIcon() : m_icon);
    m_spinner->setVisible(busy);
    place();
}

bool BusyButton::event(QEvent* event) {
    if (m_busy) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const auto* key = dynamic_cast<QKeyEvent*>(event);
            if (!key || key->key() == Qt::Key_Space || key->key() == Qt::Key_Return ||
                key->key() == Qt::Key_Enter || key->key() == Qt::Key_Select) {
                event->accept();
                return true;
            }
            break;
        }
        case QEvent::FocusOut:
            // Once the user moves on, the button is disabled like any busy one.
            if (m_holdingFocus) {
                m_holdingFocus = false;
                QMetaObject::invokeMethod(
                    this, [this] { setEnabled(!m_busy); }, Qt::QueuedConnection);
            }
            break;
        default:
            break;
        }
    }
    return QPushButton::event(event);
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
