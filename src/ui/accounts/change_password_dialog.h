#pragma once

#include "accounts/account_card_flow.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvena {

struct AppTheme;

// "Change password": the current and the new password, Cancel and Update.
class ChangePasswordDialog : public QDialog {
    Q_OBJECT

public:
    ChangePasswordDialog(const AppTheme& theme, AccountSession session, QWidget* parent = nullptr);

    ChangePasswordFlow& flow() { return m_flow; }

private:
    void refresh();

    ChangePasswordFlow m_flow;
    QLineEdit* m_current;
    QLineEdit* m_replacement;
    QLabel* m_error;
    QPushButton* m_cancel;
    QPushButton* m_update;
};

} // namespace corvena
