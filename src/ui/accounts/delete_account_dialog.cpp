/*
 * Asks for a yes or no before an account is deleted and reports the answer only as the dialog's
 * result. Nothing is deleted here, and no account is passed in: whoever opens the dialog acts on
 * Accepted.
 */
#include "delete_account_dialog.h"

#include "paint/app_theme.h"
#include "ui/theme/theme_fonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvena {

DeleteAccountDialog::DeleteAccountDialog(const AppTheme& theme, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Delete account?"));
    setModal(true);
    setMinimumWidth(380);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Delete account?"), this);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(uiFont(theme, 18, theme.titleWeight));
    column->addWidget(title);
    auto* text = new QLabel(
        QStringLiteral("This permanently removes your account and data. This cannot be undone."),
        this);
    text->setObjectName(QStringLiteral("text"));
    // Without wrapping, the long sentence would stretch the dialog far beyond its minimum width.
    text->setWordWrap(true);
    text->setProperty("role", QStringLiteral("secondary"));
    column->addWidget(text);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setProperty("variant", QStringLiteral("text"));
    // The button that changes nothing is the default, so a stray Enter on opening answers no. Once
    // the focus is moved to Delete, Enter presses that one, as buttons in a QDialog are
    // auto-default.
    cancel->setDefault(true);
    auto* remove = new QPushButton(QStringLiteral("Delete"), this);
    remove->setObjectName(QStringLiteral("delete"));
    remove->setProperty("variant", QStringLiteral("warning-filled"));
    buttons->addWidget(cancel);
    buttons->addWidget(remove);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(remove, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace corvena
