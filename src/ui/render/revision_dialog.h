#pragma once

#include "paint/app_theme.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace corvena {

// "Revise with agent": one instruction field; Revise or Enter closes it with the text, Cancel or
// dismissing it closes it with nothing.
class RevisionDialog : public QDialog {
    Q_OBJECT

public:
    explicit RevisionDialog(const AppTheme& theme, QWidget* parent = nullptr);

    QString instruction() const;
    QLineEdit* field() const { return m_field; }
    QPushButton* reviseButton() const { return m_revise; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    QLineEdit* m_field;
    QPushButton* m_revise;
    QPushButton* m_cancel;
};

} // namespace corvena
