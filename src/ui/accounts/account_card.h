#pragma once

#include "accounts/account_card_flow.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace corvena {

struct AppTheme;
class Card;
class ToggleSwitch;

// Who is signed in, the verification banner, the marketing switch, password change, deletion
// and sign-out; acts only through the account session.
class AccountCard : public QWidget {
    Q_OBJECT

public:
    AccountCard(const AppTheme& theme, AccountSession session, QWidget* parent = nullptr);

    AccountCardFlow& flow() { return m_flow; }
    // The gate's latest account; the switch keeps its own position.
    void setSession(AccountSession session);

private:
    bool confirmDelete();
    void changePassword();
    void refresh();

    const AppTheme& m_theme;
    AccountCardFlow m_flow;
    QLabel* m_title;
    QLabel* m_subtitle;
    Card* m_banner;
    QLabel* m_bannerText;
    ToggleSwitch* m_consent;
    // While the account server is away: the notice, its retry, and the actions it turns off.
    QWidget* m_away;
    QList<QWidget*> m_actions;
};

} // namespace corvena
