/*
 * Puts a modal form over a ChangePasswordFlow and mirrors that flow's state on screen. Typed text
 * is written into the flow's two strings, and the buttons call its cancel and submit without
 * closing the dialog themselves. The flow's changed signal leads back to refresh, which shows the
 * error, locks the buttons while busy and closes the dialog once the flow is closed.
 */
#include "change_password_dialog.h"

#include "paint/app_theme.h"
#include "ui/theme/theme_fonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvena {

ChangePasswordDialog::ChangePasswordDialog(const AppTheme& theme, AccountSession session,
                                           QWidget* parent)
    : QDialog(parent)
    , m_flow(std::move(session)) {
    setWindowTitle(QStringLiteral("Change password"));
    setModal(true);
    setMinimumWidth(380);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Change password"), this);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(uiFont(theme, 18, theme.titleWeight));
    column->addWidget(title);
    m_current = new QLineEdit(this);
    m_current->setObjectName(QStringLiteral("current"));
    m_current->setPlaceholderText(QStringLiteral("Current password (leave blank if none)"));
    m_replacement = new QLineEdit(this);
    m_replacement->setObjectName(QStringLiteral("replacement"));
    m_replacement->setPlaceholderText(QStringLiteral("New password (min 8 chars)"));
    for (QLineEdit* input : {m_current, m_replacement}) {
        input->setEchoMode(QLineEdit::Password);
        column->addWidget(input);
    }
    // textEdited reports the user's typing but not setText, so text put in by code would not reach
    // the flow. The text is passed on as typed, untrimmed and unchecked.
    connect(m_current, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_flow.current = text; });
    connect(m_replacement, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_flow.replacement = text; });
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("error"));
    m_error->setProperty("role", QStringLiteral("error"));
    m_error->setWordWrap(true);
    column->addWidget(m_error);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setProperty("variant", QStringLiteral("text"));
    m_update = new QPushButton(QStringLiteral("Update"), this);
    m_update->setObjectName(QStringLiteral("update"));
    m_update->setProperty("variant", QStringLiteral("filled"));
    // Enter in either field presses Update.
    m_update->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_update);
    column->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_flow.cancel(); });
    connect(m_update, &QPushButton::clicked, this, [this] { m_flow.submit(); });
    connect(&m_flow, &ChangePasswordFlow::changed, this, &ChangePasswordDialog::refresh);
    // Sets the first state before any signal arrives; without it an empty error label would still
    // take up a row.
    refresh();
}

void ChangePasswordDialog::refresh() {
    // A closed flow ends in accept() however it closed, so the dialog's result code does not tell
    // a cancel from a change.
    if (m_flow.closed()) {
        accept();
        return;
    }
    m_error->setVisible(m_flow.error().has_value());
    m_error->setText(m_flow.error().value_or(QString()));
    // With both buttons off, a second click or Enter cannot submit again during a request. The
    // fields stay editable, and edits still reach the flow.
    m_cancel->setEnabled(!m_flow.busy());
    m_update->setEnabled(!m_flow.busy());
}

} // namespace corvena
