#pragma once

#include "account.h"
#include "platform/http.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace corvena {

// The registration form's values.
struct Registration {
    QString email;
    QString password;
    QString name;
    bool marketingConsent = false;
    std::optional<QString> marketingSource;
    QString useCase;
    std::optional<QString> locale;
};

// How long each kind of exchange may take.
struct AuthDeadlines {
    std::chrono::milliseconds session = std::chrono::seconds(20); // sign-in and registration
    std::chrono::milliseconds request = std::chrono::seconds(15); // every other call
    std::chrono::milliseconds logout = std::chrono::seconds(10);
};

// The one place that speaks to the account server. Credentials and tokens go only to an https
// address or to plain http on this machine: any other base URL fails every call with
// AuthException "insecure account server address" before anything is sent.
class AuthClient {
public:
    explicit AuthClient(QString baseUrl, AuthDeadlines deadlines = {});

    const QString& baseUrl() const { return m_baseUrl; }
    bool isSecure() const { return m_secure; }

    // Sends the device token an earlier sign-in handed out, when there is one.
    QCoro::Task<Session> login(QString email, QString password,
                               std::optional<QString> deviceToken = std::nullopt);
    QCoro::Task<Session> registerAccount(Registration registration);
    // None when the server refuses the token (401, 403). Any other answer but 200 throws
    // NetworkError, like a transport failure: the token may still be good.
    QCoro::Task<std::optional<Account>> me(QString token);
    QCoro::Task<Account> updateProfile(QString token, bool marketingConsent);
    QCoro::Task<void> changePassword(QString token, QString current, QString replacement);
    QCoro::Task<void> resendVerification(QString token);
    // Never fail: the outcome is ignored.
    QCoro::Task<void> logout(QString token);
    QCoro::Task<void> forgotPassword(QString email);
    QCoro::Task<void> deleteAccount(QString token);

    QString oauthStartUri(const QString& provider, const QString& state) const;
    // 48 lower-case hexadecimal digits from a secure random source.
    static QString newOAuthState();
    // None while the browser sign-in is pending (202).
    QCoro::Task<std::optional<Session>> pollOAuth(QString state);

    // The JSON body of a registration, keys in the server's order.
    static QByteArray registrationBody(const Registration& registration);

private:
    QCoro::Task<HttpResponse> send(QByteArray method, QString path, std::optional<QString> token,
                                   std::optional<QByteArray> body,
                                   std::chrono::milliseconds deadline);
    QCoro::Task<Session> session(QString path, QByteArray body);
    void requireSecure() const;

    QString m_baseUrl;
    bool m_secure;
    AuthDeadlines m_deadlines;
    Http m_http;
};

} // namespace corvena
