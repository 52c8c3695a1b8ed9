#pragma once

#include "accounts/account.h"

#include <QObject>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace corvena {

class AuthClient;
class SessionStore;

// The signed-in account and its operations, bound to the gate that holds the token. Called
// when the gate holds no token (or is gone) or the account server is away, none of them sends
// or changes anything.
struct AccountSession {
    Account account;
    std::function<QCoro::Task<void>()> logout;
    std::function<QCoro::Task<void>(bool)> setConsent;
    std::function<QCoro::Task<void>()> resendVerification;
    std::function<QCoro::Task<void>(QString, QString)> changePassword;
    std::function<QCoro::Task<void>()> deleteAccount;
    // False while the account server is away: the account is the one stored at the last check,
    // and its operations are not offered.
    bool reachable = true;
    // Checks the stored token again without leaving the shell; nothing while reachable.
    std::function<void()> checkAgain;
};

// The application's first view, without its widgets: restores the stored session, then shows
// sign-in or the signed-in application. The only holder of the bearer token.
class AuthGate : public QObject {
    Q_OBJECT

public:
    // unreachable: the stored token could not be checked (no network, the server down or busy);
    // the token is kept and the view offers a retry.
    enum class Shown { loading, unreachable, signIn, signedIn };

    // Starts the restore at once. While the server is unreachable the stored token is checked
    // again every recheckEvery, without leaving the unreachable view until an answer comes.
    AuthGate(AuthClient& client, SessionStore& store,
             std::chrono::milliseconds recheckEvery = std::chrono::seconds(30));

    Shown shown() const;
    bool loading() const { return m_loading; }
    const std::optional<Account>& account() const { return m_account; }
    // Built afresh on every call, so it always carries the latest account.
    AccountSession session();

    // Given to the sign-in view.
    QCoro::Task<void> onAuthed(Session session);
    // The device token kept from an earlier sign-in on this device, if any.
    std::optional<QString> deviceToken() const;
    // Completes when the restore at start (or the last retry) has ended.
    QCoro::Task<void> restored();
    // From the unreachable state: checks the stored token again (shown as loading).
    void retry();
    // From the unreachable state: forgets nothing, but shows sign-in for another account.
    void showSignIn();
    // From the unreachable state, for a user whose account was stored at an earlier check: the
    // signed-in application with that account, its account operations off. The token is checked
    // again every recheckEvery and on checkAgain(); an answer brings the account back (or, when
    // the token is refused, sign-in).
    bool canOpenProjects() const;
    void openProjects();
    bool accountServerAway() const { return m_away; }
    void checkAgain();

    AuthClient& client() { return m_client; }

Q_SIGNALS:
    void changed();
    void restoreFinished();

private:
    QCoro::Task<void> restore();
    void recheck();
    QCoro::Task<void> logout();
    QCoro::Task<void> setConsent(bool consent);
    QCoro::Task<void> resendVerification();
    QCoro::Task<void> changePassword(QString current, QString replacement);
    QCoro::Task<void> deleteAccount();
    void signOutLocally();
    void keepAccount(const Account& account);

    AuthClient& m_client;
    SessionStore& m_store;
    bool m_loading = true;
    bool m_unreachable = false;
    bool m_checking = false;
    bool m_away = false;
    // Bumped when the user leaves the unreachable view, so a check still under way is dropped.
    int m_attempt = 0;
    QTimer m_recheck;
    std::optional<QString> m_token;
    std::optional<Account> m_account;
};

} // namespace corvena
