/*
 * Shows a timed message centred near the bottom of its parent. showMessage stores the duration and
 * presents at once when the parent is visible; otherwise the event filter presents on the parent's
 * Show event. A positive m_pendingMs marks a message still waiting.
 */
#include "toast.h"

#include "paint/app_theme.h"
#include "ui/theme/style_sheet.h"

#include <QEvent>

namespace corvena {

Toast::Toast(const AppTheme& theme, QWidget* parent)
    : QLabel(parent) {
    setObjectName(QStringLiteral("toast"));
    setStyleSheet(
        QStringLiteral("QLabel#toast { background: %1; color: %2; border: 1px solid %3;"
                       " border-radius: %4px; padding: 10px 16px; }")
            .arg(cssColor(theme.tooltipBackground), cssColor(theme.text), cssColor(theme.border))
            .arg(theme.controlRadius));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &QWidget::hide);
    // The parent must not be null: it is used here and whenever the toast is placed.
    parent->installEventFilter(this);
}

void Toast::showMessage(const QString& text, int milliseconds) {
    setText(text);
    adjustSize();
    m_pendingMs = milliseconds;
    if (parentWidget()->isVisible())
        present();
}

void Toast::present() {
    place();
    show();
    raise(); // above the children the parent gained since
    m_timer.start(m_pendingMs);
    // Zero means nothing waits, so a later Show of the parent does not bring this message back.
    m_pendingMs = 0;
}

bool Toast::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    if (watched == parentWidget() && event->type() == QEvent::Show && m_pendingMs > 0)
        present();
    return QLabel::eventFilter(watched, event);
}

void Toast::place() {
    const QWidget* host = parentWidget();
    move((host->width() - width()) / 2, host->height() - height() - 24);
}

} // namespace corvena
