/*
 * Backs the account card and the password dialog with state a view can read, passing each
 * operation on to the functions held in an AccountSession. Consent, resending and the password
 * change set their state, emit changed(), await the session's function, then record the outcome
 * and emit again. The object can be destroyed during such an await, so a QPointer is checked
 * before members are touched again.
 */
#include "account_card_flow.h"

#include "platform/errors.h"

#include <QPointer>

namespace corvena {

// The consent is read from m_session, as the parameter is already moved from; this relies on
// m_session being declared before m_consent.
AccountCardFlow::AccountCardFlow(AccountSession session, std::function<bool()> confirmDelete)
    : m_session(std::move(session))
    , m_confirmDelete(std::move(confirmDelete))
    , m_consent(m_session.account.marketingConsent) {}

const QString AccountCardFlow::awayText = QStringLiteral("The account server is not reachable");

void AccountCardFlow::checkAgain() {
    if (accountServerAway() && m_session.checkAgain)
        m_session.checkAgain();
}

void AccountCardFlow::updateSession(AccountSession session) {
    m_session = std::move(session);
    Q_EMIT changed();
}

QString AccountCardFlow::title() const {
    const Account& account = m_session.account;
    return account.name && !account.name->isEmpty() ? *account.name : account.email;
}

QString AccountCardFlow::subtitle() const {
    const Account& account = m_session.account;
    return account.country ? account.email + QStringLiteral(" · ") + *account.country
                           : account.email;
}

QString AccountCardFlow::verifyText() const {
    return m_verifyMessage.value_or(QStringLiteral("Your email isn't verified yet."));
}

QCoro::Task<void> AccountCardFlow::setConsent(bool value) {
    if (m_busy || accountServerAway())
        co_return;
    QPointer<AccountCardFlow> alive(this);
    // The switch moves at once and falls back on failure: going from false to true, m_consent is
    // true during the request and false again if it throws.
    m_consent = value;
    m_busy = true;
    Q_EMIT changed();
    bool failed = false;
    try {
        // A copy in the coroutine's frame, because updateSession() can replace m_session while the
        // request is under way.
        const auto change = m_session.setConsent;
        co_await change(value);
    } catch (...) {
        failed = true;
    }
    if (!alive)
        co_return;
    if (failed)
        m_consent = !value;
    m_busy = false;
    Q_EMIT changed();
}

QCoro::Task<void> AccountCardFlow::resend() {
    if (accountServerAway())
        co_return;
    QPointer<AccountCardFlow> alive(this);
    m_verifyMessage = QStringLiteral("Sending…");
    Q_EMIT changed();
    QString outcome = QStringLiteral("Verification email sent.");
    try {
        const auto send = m_session.resendVerification;
        co_await send();
    } catch (...) {
        outcome = QStringLiteral("Could not send — try later.");
    }
    if (!alive)
        co_return;
    m_verifyMessage = outcome;
    Q_EMIT changed();
}

QCoro::Task<void> AccountCardFlow::deleteAccount() {
    // The question comes last, so nobody is asked while the server is away; with no confirmDelete
    // set, nothing is deleted.
    if (accountServerAway() || !m_confirmDelete || !m_confirmDelete())
        co_return;
    try {
        const auto remove = m_session.deleteAccount;
        co_await remove();
    } catch (...) {
        // A refused deletion leaves the account signed in; the card shows nothing for it.
    }
}

QCoro::Task<void> AccountCardFlow::logout() {
    if (accountServerAway())
        co_return;
    const auto signOut = m_session.logout;
    co_await signOut();
}

ChangePasswordFlow::ChangePasswordFlow(AccountSession session)
    : m_session(std::move(session)) {}

QCoro::Task<void> ChangePasswordFlow::submit() {
    if (m_busy)
        co_return;
    if (replacement.size() < 8) {
        m_error = QStringLiteral("New password must be at least 8 characters.");
        Q_EMIT changed();
        co_return;
    }
    QPointer<ChangePasswordFlow> alive(this);
    m_busy = true;
    m_error.reset();
    Q_EMIT changed();
    std::optional<QString> error;
    try {
        const auto change = m_session.changePassword;
        co_await change(current, replacement);
    } catch (const AuthException& refusal) {
        // An AuthException shows its own text, such as the server's error; anything else gets the
        // fixed sentence below.
        error = refusal.message();
    } catch (...) {
        error = QStringLiteral("Could not change password.");
    }
    if (!alive || m_closed)
        co_return;
    m_busy = false;
    if (error)
        m_error = error;
    else
        m_closed = true;
    Q_EMIT changed();
}

void ChangePasswordFlow::cancel() {
    // A change under way can't be cancelled, so the dialog stays open until submit() has its
    // outcome.
    if (m_busy)
        return;
    m_closed = true;
    Q_EMIT changed();
}

} // namespace corvena
