#pragma once

#include "auth_gate.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace corvena {

// The account card of the settings view, without its widgets. Acts only through the session, and
// not at all while the account server is away.
class AccountCardFlow : public QObject {
    Q_OBJECT

public:
    // confirmDelete asks "Delete account?" and answers yes or no.
    AccountCardFlow(AccountSession session, std::function<bool()> confirmDelete);

    static const QString awayText;

    QString title() const;
    bool accountServerAway() const { return !m_session.reachable; }
    void checkAgain();
    QString subtitle() const;
    bool showsVerifyBanner() const { return !m_session.account.emailVerified; }
    QString verifyText() const;
    bool consent() const { return m_consent; }
    bool busy() const { return m_busy; }

    QCoro::Task<void> setConsent(bool value);
    QCoro::Task<void> resend();
    QCoro::Task<void> deleteAccount();
    QCoro::Task<void> logout();
    const AccountSession& session() const { return m_session; }
    // The gate's latest account (after a consent change); the switch keeps its own position.
    void updateSession(AccountSession session);

Q_SIGNALS:
    void changed();

private:
    AccountSession m_session;
    std::function<bool()> m_confirmDelete;
    bool m_consent;
    bool m_busy = false;
    std::optional<QString> m_verifyMessage;
};

// The password dialog, without its widgets.
class ChangePasswordFlow : public QObject {
    Q_OBJECT

public:
    explicit ChangePasswordFlow(AccountSession session);

    QString current;
    QString replacement;

    bool busy() const { return m_busy; }
    bool closed() const { return m_closed; }
    const std::optional<QString>& error() const { return m_error; }

    QCoro::Task<void> submit();
    void cancel();

Q_SIGNALS:
    void changed();

private:
    AccountSession m_session;
    bool m_busy = false;
    bool m_closed = false;
    std::optional<QString> m_error;
};

} // namespace corvena
