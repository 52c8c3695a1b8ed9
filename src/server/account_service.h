#pragma once

#include "account_store.h"
#include "check_gate.h"
#include "mailer.h"
#include "password_hasher.h"
#include "password_policy.h"
#include "rate_limiter.h"
#include "request_body.h"
#include "server_clock.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <string>
#include <thread>

namespace corvena::server {

// One JSON answer: a status and an object body.
struct ApiAnswer {
    int status = 200;
    Json body = Json::object();
};

// What the service needs to know of an HTTP request.
struct RequestContext {
    std::string clientAddress;
    std::string authorization;
};

// The limits the server enforces.
struct Limits {
    static constexpr qint64 windowMs = 5 * minuteMs;
    static constexpr int loginsPerWindow = 150;
    static constexpr int mailRequestsPerWindow = 30; // registrations, resets, resends each
    static constexpr int oauthStartsPerWindow = 30;
    static constexpr int failuresBeforeBackoff = 30;
    static constexpr qint64 failureResetMs = 12 * hourMs;
    static constexpr int maxBackoffMinutes = 15;
    static constexpr qint64 mailIntervalMs = minuteMs;
    static constexpr qint64 sessionIdleMs = 30 * dayMs;
    static constexpr qint64 sessionMaxMs = 90 * dayMs;
    // A device token names a device that signed in for a year after it was handed out.
    static constexpr qint64 deviceMs = 365 * dayMs;
    static constexpr qint64 verifyLinkMs = 24 * hourMs;
    static constexpr qint64 resetLinkMs = hourMs;
    // Texts stored with an account.
    static constexpr std::size_t nameCharacters = 100;
    static constexpr std::size_t choiceCharacters = 100; // use case, marketing source
    static constexpr std::size_t localeCharacters = 64;
};

// The account operations behind the JSON endpoints, without HTTP.
class AccountService {
public:
    AccountService(AccountStore& store, PasswordHasher& hasher, PasswordPolicy& policy,
                   Mailer& mailer, const ServerClock& clock, QString publicUrl);
    ~AccountService();
    AccountService(const AccountService&) = delete;
    AccountService& operator=(const AccountService&) = delete;

    ApiAnswer login(const RequestContext& context, const std::string& body);
    ApiAnswer registerAccount(const RequestContext& context, const std::string& body);
    ApiAnswer me(const RequestContext& context);
    ApiAnswer updateProfile(const RequestContext& context, const std::string& body);
    ApiAnswer changePassword(const RequestContext& context, const std::string& body);
    ApiAnswer resendVerification(const RequestContext& context);
    ApiAnswer logout(const RequestContext& context);
    ApiAnswer deleteAccount(const RequestContext& context);
    ApiAnswer forgotPassword(const RequestContext& context, const std::string& body);

    // The mail-link pages' work. Each answers the text to show and whether it succeeded.
    std::pair<bool, std::string> verifyEmail(const std::string& token);
    bool resetLinkValid(const std::string& token);
    // None on success, else the text to show above the form (or of the expired page).
    std::optional<std::string> resetPassword(const std::string& token, const std::string& password,
                                             bool& linkGone);

    // A new session for the user; the token is handed out once and only its hash is kept.
    ApiAnswer newSession(const UserRecord& user);
    static ApiAnswer sessionAnswer(const std::string& token, const UserRecord& user);
    // Finds or creates the account of a provider-verified e-mail (browser sign-in).
    UserRecord accountForVerifiedEmail(const std::string& email,
                                       const std::optional<QString>& name);

    // Set before serving when the listening port was chosen by the system.
    void setPublicUrl(QString publicUrl) { m_publicUrl = std::move(publicUrl); }

    static Json userJson(const UserRecord& user);
    static ApiAnswer error(int status, const std::string& message);
    // Waits until mails queued by earlier requests are handed on (tests, shutdown).
    void drainBackground();

private:
    std::optional<SessionRecord> authenticate(const RequestContext& context,
                                              QString* tokenHash = nullptr);
    std::optional<int> backoffMinutes(const QString& failureKey);
    // The failed-check counter of one account as seen from one client address.
    static QString failureKeyOf(const std::string& accountKey, const std::string& address);
    void recordFailure(const QString& failureKey, const QString& accountHash);
    // The hash of the device token when it was handed to `user` before; else none.
    std::optional<QString> knownDevice(const std::optional<std::string>& deviceToken,
                                       const std::optional<UserRecord>& user);
    // A device token for the account; only its hash is kept.
    std::string newDevice(const QString& userId);
    void sendLinkMail(const UserRecord& user, LinkPurpose purpose);
    void queue(std::function<void()> work);
    void runBackground();

    AccountStore& m_store;
    PasswordHasher& m_hasher;
    PasswordPolicy& m_policy;
    Mailer& m_mailer;
    const ServerClock& m_clock;
    QString m_publicUrl;
    RateLimiter m_logins;
    std::atomic<qint64> m_lastFailurePrune{0};
    RateLimiter m_registrations;
    RateLimiter m_resets;
    RateLimiter m_resends;
    CheckGate m_passwordChecks;

    std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    std::deque<std::function<void()>> m_queue;
    int m_running = 0;
    bool m_stopping = false;
    std::thread m_worker;
};

} // namespace corvena::server
