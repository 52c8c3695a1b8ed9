/*
 * Turns form input or a browser sign-in into a Session and passes it to the onAuthed callback; it
 * also requests password resets. submit() and oauth() are coroutines that raise a flag before
 * their first co_await, so a second call returns at once while one is running. Both gather a
 * failure in a local and write it to m_error only at the end, after a QPointer confirms that the
 * flow still exists. Views read the state through the accessors and refresh on changed().
 */
#include "sign_in_flow.h"

#include "accounts/auth_client.h"
#include "platform/cancellable_wait.h"
#include "platform/desktop.h"
#include "platform/errors.h"

#include <QLocale>
#include <QPointer>

namespace corvena {

const QStringList SignInFlow::sourceAnswers{
    QStringLiteral("Search engine"), QStringLiteral("Social media"),
    QStringLiteral("Friend or colleague"), QStringLiteral("Blog or article"),
    QStringLiteral("Other")};

SignInFlow::SignInFlow(Inputs inputs)
    : m_inputs(std::move(inputs)) {}

SignInFlow::~SignInFlow() {
    // A browser sign-in waiting for its next poll ends now rather than stay pending for good.
    m_ending = true;
    // Cancelling may resume oauth() while this destructor still runs. QPointer is cleared only in
    // the QObject base destructor, so oauth() would still see a live object; m_ending, set first,
    // is what stops it from emitting changed() here.
    if (m_wait)
        m_wait->cancel();
}

std::optional<QString> SignInFlow::systemLocale() {
    const QString name = QLocale::system().name();
    // Qt names the locale "C" when the system states none, which says nothing about the user's
    // language; a name such as "de_DE" is returned unchanged.
    if (name.isEmpty() || name == QLatin1String("C"))
        return std::nullopt;
    return name;
}

QString SignInFlow::heading() const {
    return m_registering ? QStringLiteral("Create your account") : QStringLiteral("Welcome back");
}

QString SignInFlow::mainButton() const {
    return m_registering ? QStringLiteral("Create account") : QStringLiteral("Sign in");
}

QString SignInFlow::switchLink() const {
    return m_registering ? QStringLiteral("Already have an account? Sign in")
                         : QStringLiteral("New here? Create an account");
}

void SignInFlow::setError(std::optional<QString> error) {
    m_error = std::move(error);
    Q_EMIT changed();
}

void SignInFlow::switchForm() {
    m_registering = !m_registering;
    // An error belongs to the form it arose in, so it goes with the switch; setError() also emits
    // the changed() that shows the new texts.
    setError(std::nullopt);
}

QCoro::Task<void> SignInFlow::submit() {
    if (m_busy)
        co_return;
    QPointer<SignInFlow> alive(this);
    m_busy = true;
    // Emits changed() after m_busy is set, so one signal shows both the busy state and the cleared
    // error.
    setError(std::nullopt);
    AuthClient& client = m_inputs.client;
    std::optional<QString> error;
    try {
        Session session;
        if (m_registering) {
            Registration registration;
            registration.email = email.trimmed();
            registration.password = password;
            registration.name = name.trimmed();
            registration.marketingConsent = consent;
            // The answer about the source goes out only with consent, even if one was picked
            // before consent was withdrawn.
            registration.marketingSource = consent ? source : std::nullopt;
            registration.useCase = useCase.trimmed();
            registration.locale = m_inputs.locale();
            session = co_await client.registerAccount(std::move(registration));
        } else {
            session = co_await client.login(email.trimmed(), password, m_inputs.deviceToken());
        }
        const auto onAuthed = m_inputs.onAuthed; // the view may be gone after this call
        onAuthed(std::move(session));
    } catch (const AuthException& refusal) {
        // A refusal shows the exception's own message; other failures share the general network
        // text below.
        error = refusal.message();
    } catch (...) {
        error = QStringLiteral("Could not reach the server. Check your network.");
    }
    if (!alive)
        co_return;
    m_busy = false;
    if (error)
        m_error = error;
    Q_EMIT changed();
}

QCoro::Task<void> SignInFlow::forgot() {
    const QString address = email.trimmed();
    if (address.isEmpty()) {
        setError(QStringLiteral("Enter your email, then tap Forgot password."));
        co_return;
    }
    QPointer<SignInFlow> alive(this);
    AuthClient& client = m_inputs.client;
    co_await client.forgotPassword(address);
    if (!alive)
        co_return;
    setError(std::nullopt);
    // Worded conditionally, so the text does not tell whether the address has an account.
    Q_EMIT notice(QStringLiteral("If that email has an account, a reset link is on its way."),
                  4000);
}

QCoro::Task<void> SignInFlow::oauth(QString provider) {
    if (m_busy || m_polling)
        co_return;
    QPointer<SignInFlow> alive(this);
    m_polling = true;
    // The number identifies this run: after cancelPolling() a new oauth() may start while this one
    // is still suspended, and m_polling alone could not tell the two apart.
    const int attempt = ++m_attempt;
    setError(std::nullopt);
    AuthClient& client = m_inputs.client;
    // Copied before the first suspension, so the loop does not read m_inputs after the flow is
    // gone.
    const auto onAuthed = m_inputs.onAuthed;
    const auto interval = m_inputs.pollInterval;
    const int maxPolls = m_inputs.maxPolls;
    std::optional<QString> error;
    try {
        // The same state goes into the start address and each poll, which ties the polls to this
        // browser sign-in.
        const QString state = AuthClient::newOAuthState();
        Desktop& desktop = m_inputs.desktop;
        // Named locals: GCC 12 mishandles temporaries in co_await.
        const QString address = client.oauthStartUri(provider, state);
        auto opening = desktop.openUrl(address);
        const bool opened = co_await std::move(opening);
        if (!alive)
            co_return;
        if (!opened) {
            error = QStringLiteral("Could not open the browser.");
        } else {
            bool signedIn = false;
            // Each round waits first and then asks. With the defaults of 2 s and 60 polls, the
            // first request comes about 2 s after the browser opens and the last after about 120 s
            // plus the time the requests take.
            for (int poll = 0; poll < maxPolls && !signedIn; ++poll) {
                if (!alive || !m_polling || m_attempt != attempt)
                    break;
                CancellableWait wait(interval);
                m_wait = &wait;
                co_await wait.ended();
                // A view that has gone (signed in another way, or closed) polls no more: its
                // client may be gone with it, and a second session must not replace the first.
                if (!alive || wait.cancelled())
                    break;
                m_wait = nullptr;
                const std::optional<Session> session = co_await client.pollOAuth(state);
                // Gone while the poll was in flight: the user left this sign-in (or signed in
                // another way), so its answer signs nobody in.
                if (!alive)
                    break;
                if (session) {
                    // The callback may destroy the flow; signedIn then ends the loop without
                    // another look at the members.
                    onAuthed(*session);
                    signedIn = true;
                }
                // Only the last round without a session counts as a timeout: with maxPolls 60 that
                // is poll 59.
                if (!signedIn && poll == maxPolls - 1)
                    error = QStringLiteral("Sign-in timed out. Try again.");
            }
        }
    } catch (const AuthException& refusal) {
        error = refusal.message();
    } catch (...) {
        error = QStringLiteral("Could not complete sign-in.");
    }
    // When a newer attempt has started, m_polling and m_error belong to it; clearing the flag here
    // would end that attempt's polling.
    if (!alive || m_ending || m_attempt != attempt)
        co_return;
    m_polling = false;
    if (error)
        m_error = error;
    Q_EMIT changed();
}

void SignInFlow::cancelPolling() {
    // Only lowers the flag. The suspended oauth() sees it at the top of its next round and leaves
    // the loop without an error.
    m_polling = false;
    Q_EMIT changed();
}

} // namespace corvena
