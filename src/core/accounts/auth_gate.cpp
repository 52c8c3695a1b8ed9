#include "auth_gate.h"

#include "accounts/auth_client.h"
#include "accounts/session_store.h"

#include <QPointer>
#include <qcoro/qcorosignal.h>

namespace corvena {

namespace {

QCoro::Task<void> nothing() {
    co_return;
}

} // namespace

AuthGate::AuthGate(AuthClient& client, SessionStore& store, std::chrono::milliseconds recheckEvery)
    : m_client(client)
    , m_store(store) {
    m_recheck.setSingleShot(true);
    m_recheck.setInterval(recheckEvery);
    connect(&m_recheck, &QTimer::timeout, this, &AuthGate::recheck);
    restore();
}

AuthGate::Shown AuthGate::shown() const {
    if (m_loading)
        return Shown::loading;
    if (m_account)
        return Shown::signedIn;
    return m_unreachable ? Shown::unreachable : Shown::signIn;
}

QCoro::Task<void> AuthGate::restored() {
    if (m_loading)
        co_await qCoro(this, &AuthGate::restoreFinished);
}

QCoro::Task<void> AuthGate::restore() {
    QPointer<AuthGate> alive(this);
    const int attempt = m_attempt;
    m_checking = true;
    bool unreachable = false;
    try {
        if (const auto token = m_store.readToken()) {
            AuthClient& client = m_client;
            const std::optional<Account> account = co_await client.me(*token);
            if (!alive)
                co_return;
            if (attempt != m_attempt) {
                m_checking = false;
                co_return; // the user went on to sign in with another account
            }
            if (account) {
                m_token = token;
                m_account = account;
                keepAccount(*account);
            } else {
                m_store.clear(); // the server refused the token
                m_account.reset();
            }
            m_away = false;
        } else {
            m_account.reset();
            m_away = false;
        }
    } catch (...) {
        // No network, the server down or busy, or a bad answer: the token may be good, so it
        // stays, and the view offers to try again.
        if (!alive)
            co_return;
        unreachable = true;
    }
    if (!alive)
        co_return;
    m_checking = false;
    if (attempt != m_attempt)
        co_return;
    m_unreachable = unreachable;
    if (unreachable)
        m_recheck.start();
    m_loading = false;
    Q_EMIT changed();
    Q_EMIT restoreFinished();
}

void AuthGate::keepAccount(const Account& account) {
    try {
        m_store.saveAccount(account);
    } catch (...) {
        // Only working while the server is away needs it.
    }
}

bool AuthGate::canOpenProjects() const {
    if (m_loading || !m_unreachable || m_away)
        return false;
    try {
        return m_store.readToken() && m_store.readAccount();
    } catch (...) {
        return false;
    }
}

void AuthGate::openProjects() {
    if (!canOpenProjects())
        return;
    // What the server said at its last answer, never what the token itself claims.
    m_account = m_store.readAccount();
    m_away = true;
    Q_EMIT changed();
}

void AuthGate::checkAgain() {
    if (m_away && !m_checking)
        restore();
}

void AuthGate::recheck() {
    if (m_unreachable && !m_checking)
        restore();
}

void AuthGate::retry() {
    if (m_loading || !m_unreachable)
        return;
    m_recheck.stop();
    m_loading = true;
    Q_EMIT changed();
    if (!m_checking) // a check under way answers this retry too
        restore();
}

void AuthGate::showSignIn() {
    if (m_loading || !m_unreachable)
        return;
    m_recheck.stop();
    ++m_attempt;
    m_unreachable = false;
    m_loading = false;
    Q_EMIT changed();
}

QCoro::Task<void> AuthGate::onAuthed(Session session) {
    try {
        m_store.saveToken(session.token);
    } catch (...) {
        // Nobody awaits this: a store that cannot keep the token leaves the user on sign-in.
        Q_EMIT changed();
        co_return;
    }
    if (session.deviceToken) {
        try {
            m_store.saveDeviceToken(*session.deviceToken);
        } catch (...) {
            // Without it the next sign-in is a fresh device's: slower under attack, still fine.
        }
    }
    m_recheck.stop();
    m_token = session.token;
    m_account = session.user;
    keepAccount(session.user);
    m_unreachable = false;
    m_away = false;
    Q_EMIT changed();
    co_return;
}

std::optional<QString> AuthGate::deviceToken() const {
    try {
        return m_store.readDeviceToken();
    } catch (...) {
        return std::nullopt;
    }
}

AccountSession AuthGate::session() {
    QPointer<AuthGate> gate(this);
    // Plain lambdas that return the member coroutines' tasks; they capture only the guard.
    return AccountSession{
        m_account.value_or(Account()),
        [gate] { return gate ? gate->logout() : nothing(); },
        [gate](bool consent) { return gate ? gate->setConsent(consent) : nothing(); },
        [gate] { return gate ? gate->resendVerification() : nothing(); },
        [gate](QString current, QString replacement) {
            return gate ? gate->changePassword(std::move(current), std::move(replacement))
                        : nothing();
        },
        [gate] { return gate ? gate->deleteAccount() : nothing(); },
        !m_away,
        [gate] {
            if (gate)
                gate->checkAgain();
        },
    };
}

void AuthGate::signOutLocally() {
    m_token.reset();
    m_account.reset();
    m_away = false;
    Q_EMIT changed();
}

QCoro::Task<void> AuthGate::logout() {
    if (m_away)
        co_return; // the server could not end the session
    QPointer<AuthGate> alive(this);
    const std::optional<QString> token = m_token;
    m_store.clear();
    if (token) {
        AuthClient& client = m_client;
        co_await client.logout(*token);
    }
    if (alive)
        signOutLocally();
}

QCoro::Task<void> AuthGate::setConsent(bool consent) {
    if (!m_token)
        co_return;
    QPointer<AuthGate> alive(this);
    AuthClient& client = m_client;
    const Account account = co_await client.updateProfile(*m_token, consent);
    if (!alive)
        co_return;
    m_account = account;
    keepAccount(account);
    Q_EMIT changed();
}

QCoro::Task<void> AuthGate::resendVerification() {
    if (!m_token)
        co_return;
    AuthClient& client = m_client;
    co_await client.resendVerification(*m_token);
}

QCoro::Task<void> AuthGate::changePassword(QString current, QString replacement) {
    if (!m_token)
        co_return;
    AuthClient& client = m_client;
    co_await client.changePassword(*m_token, std::move(current), std::move(replacement));
}

QCoro::Task<void> AuthGate::deleteAccount() {
    if (m_away)
        co_return;
    QPointer<AuthGate> alive(this);
    if (m_token) {
        AuthClient& client = m_client;
        co_await client.deleteAccount(*m_token); // a refusal propagates; nothing changes
    }
    if (!alive)
        co_return;
    m_store.clear();
    signOutLocally();
}

} // namespace corvena
