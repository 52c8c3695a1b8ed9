#pragma once

#include "accounts/sign_in_flow.h"
#include "ui/app/view_context.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace corvena {

class AuthGate;
class BusyButton;
class Toast;

// The sign-in view: e-mail sign-in or account creation, the reset request and the browser
// sign-in, over a SignInFlow that hands a session to the gate.
class AuthScreen : public QWidget {
    Q_OBJECT

public:
    AuthScreen(AuthGate& gate, ViewContext context, QWidget* parent = nullptr);

    SignInFlow& flow() { return m_flow; }

protected:
    // The view opens with the focus in its first field.
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildCard();
    QWidget* buildConsentRow(QWidget* parent);
    QWidget* buildSocialSection(QWidget* parent);
    void refresh();

    ViewContext m_context;
    SignInFlow m_flow;
    QLabel* m_heading = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_email = nullptr;
    QLineEdit* m_password = nullptr;
    QPointer<QWidget> m_focusBeforeBusy;
    bool m_wasBusy = false;
    QLineEdit* m_useCase = nullptr;
    QComboBox* m_source = nullptr;
    QWidget* m_consentRow = nullptr;
    QCheckBox* m_consent = nullptr;
    QPushButton* m_forgot = nullptr;
    QLabel* m_error = nullptr;
    BusyButton* m_submit = nullptr;
    QPushButton* m_switch = nullptr;
    QWidget* m_providers = nullptr;
    QPushButton* m_github = nullptr;
    QPushButton* m_google = nullptr;
    QWidget* m_waiting = nullptr;
    Toast* m_toast = nullptr;
};

} // namespace corvena
