/*
 * Builds a small modal form and turns its buttons and the Enter key into the dialog's result. The
 * caller shows the dialog, checks that it was accepted and then reads the text with instruction(),
 * which returns the field's content after a rejection too.
 */
#include "revision_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvena {

RevisionDialog::RevisionDialog(const AppTheme& theme, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("revisionDialog"));
    setWindowTitle(QStringLiteral("Revise with agent"));
    setModal(true);
    setMinimumWidth(420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 20, 22, 18);
    layout->setSpacing(14);
    auto* title = new QLabel(QStringLiteral("Revise with agent"), this);
    title->setFont(theme.font(16, QFont::DemiBold));
    layout->addWidget(title);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("revisionField"));
    m_field->setPlaceholderText(QStringLiteral("e.g. make it punchier, mention the year"));
    layout->addWidget(m_field);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setProperty("variant", QStringLiteral("text"));
    // Push buttons in a QDialog are auto-default unless told otherwise, so Enter in the field
    // could also click Cancel. With this off on both buttons, Enter in the field is answered by
    // returnPressed alone.
    m_cancel->setAutoDefault(false);
    m_revise = new QPushButton(QStringLiteral("Revise"), this);
    m_revise->setProperty("variant", QStringLiteral("filled"));
    m_revise->setAutoDefault(false);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_revise);
    layout->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_revise, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_field, &QLineEdit::returnPressed, this, &QDialog::accept);
    m_field->setFocus();
}

// Untrimmed and possibly empty, because accepting does not look at the field.
QString RevisionDialog::instruction() const {
    return m_field->text();
}

} // namespace corvena
