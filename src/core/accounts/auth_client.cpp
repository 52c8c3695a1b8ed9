/*
 * Builds the requests to the account server and turns its answers into sessions, accounts or
 * exceptions. The exchanges meet in send(), which checks the base URL before it builds a request,
 * adds the JSON and bearer headers and applies the deadline. login() and registerAccount() share
 * session() for reading the answer. Browser sign-in uses one state value throughout:
 * newOAuthState() makes it, oauthStartUri() puts it in the address to open, and pollOAuth() is
 * called with it until a session comes.
 */
#include "auth_client.h"

#include "account_answers.h"
#include "platform/errors.h"

#include <QHostAddress>
#include <QUrl>

#include <sodium.h>

namespace corvena {

namespace {

QByteArray dumped(const Json& body) {
    return QByteArray::fromStdString(body.dump());
}

bool secureAddress(const QString& baseUrl) {
    const QUrl url(baseUrl);
    if (url.scheme() == QLatin1String("https"))
        return !url.host().isEmpty();
    if (url.scheme() != QLatin1String("http"))
        return false;
    const QString host = url.host();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

} // namespace

// The address is judged once, here, from the member and not from the moved-from parameter, so
// m_baseUrl has to stay declared before m_secure.
AuthClient::AuthClient(QString baseUrl, AuthDeadlines deadlines)
    : m_baseUrl(std::move(baseUrl))
    , m_secure(secureAddress(m_baseUrl))
    , m_deadlines(deadlines) {}

void AuthClient::requireSecure() const {
    if (!m_secure)
        throw AuthException(QStringLiteral("insecure account server address"));
}

// Parameters are taken by value so that the coroutine's frame owns them across the await. Without
// a body, no Content-Type is sent either.
QCoro::Task<HttpResponse> AuthClient::send(QByteArray method, QString path,
                                           std::optional<QString> token,
                                           std::optional<QByteArray> body,
                                           std::chrono::milliseconds deadline) {
    requireSecure();
    HttpRequest request;
    request.method = method;
    request.url = QUrl(m_baseUrl + path);
    // Passwords, tokens and e-mail addresses: never re-sent to another address by a redirect.
    request.credentials = true;
    request.maxBodyBytes = 1024 * 1024; // an account or a session is a few hundred bytes
    if (body) {
        request.headers.append(
            std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
        request.body = std::move(*body);
    }
    if (token)
        request.headers.append(
            std::pair<QByteArray, QByteArray>("Authorization", "Bearer " + token->toUtf8()));
    co_return co_await m_http.send(std::move(request), deadline);
}

QCoro::Task<Session> AuthClient::session(QString path, QByteArray body) {
    const HttpResponse response =
        co_await send("POST", std::move(path), std::nullopt, std::move(body), m_deadlines.session);
    // Parsed before the status is looked at, because a refusal needs the error text. An error page
    // that isn't JSON, say a 502 in HTML, therefore ends in DecodeError and not in AuthException.
    const Json answer = readAnswer(response.body);
    if (response.status != 200)
        refuse(answer, "request failed");
    co_return readSession(answer);
}

QCoro::Task<Session> AuthClient::login(QString email, QString password,
                                       std::optional<QString> deviceToken) {
    Json body = Json::object();
    body["email"] = json::toStd(email);
    body["password"] = json::toStd(password);
    if (deviceToken)
        body["device_token"] = json::toStd(*deviceToken);
    co_return co_await session(QStringLiteral("/auth/login"),
                               QByteArray::fromStdString(body.dump()));
}

// Optional values that are missing or empty are left out, while marketing_consent is written even
// when false, so the server gets an explicit no.
QByteArray AuthClient::registrationBody(const Registration& registration) {
    Json body = Json::object();
    body["email"] = json::toStd(registration.email);
    body["password"] = json::toStd(registration.password);
    if (!registration.name.isEmpty())
        body["name"] = json::toStd(registration.name);
    body["marketing_consent"] = registration.marketingConsent;
    if (registration.marketingSource && !registration.marketingSource->isEmpty())
        body["marketing_source"] = json::toStd(*registration.marketingSource);
    if (!registration.useCase.isEmpty())
        body["use_case"] = json::toStd(registration.useCase);
    if (registration.locale && !registration.locale->isEmpty())
        body["locale"] = json::toStd(*registration.locale);
    return QByteArray::fromStdString(body.dump());
}

QCoro::Task<Session> AuthClient::registerAccount(Registration registration) {
    co_return co_await session(QStringLiteral("/auth/register"), registrationBody(registration));
}

QCoro::Task<std::optional<Account>> AuthClient::me(QString token) {
    const HttpResponse response = co_await send("GET", QStringLiteral("/auth/me"), std::move(token),
                                                std::nullopt, m_deadlines.request);
    // Only a refusal of the token means it is no good; an outage (5xx), a rate limit (429) or
    // any other answer says nothing about it, and the caller must keep it.
    if (response.status == 401 || response.status == 403)
        co_return std::nullopt;
    // Comes before the body is read, so a 503 with an HTML page is a NetworkError and not a
    // DecodeError.
    if (response.status != 200)
        throw NetworkError(QStringLiteral("the account server answered %1").arg(response.status));
    const Json answer = readAnswer(response.body);
    Account account = readUser(answer);
    co_return account;
}

QCoro::Task<Account> AuthClient::updateProfile(QString token, bool marketingConsent) {
    Json body = Json::object();
    body["marketing_consent"] = marketingConsent;
    const HttpResponse response =
        co_await send("PATCH", QStringLiteral("/auth/profile"), std::move(token), dumped(body),
                      m_deadlines.request);
    const Json answer = readAnswer(response.body);
    if (response.status != 200)
        refuse(answer, "update failed");
    Account account = readUser(answer);
    co_return account;
}

QCoro::Task<void> AuthClient::changePassword(QString token, QString current, QString replacement) {
    Json body = Json::object();
    body["current"] = json::toStd(current);
    body["new"] = json::toStd(replacement);
    const HttpResponse response =
        co_await send("POST", QStringLiteral("/auth/password"), std::move(token), dumped(body),
                      m_deadlines.request);
    // The body matters only for a refusal: a 200 with an empty body counts as success.
    if (response.status != 200)
        refuse(readAnswer(response.body), "could not change");
}

QCoro::Task<void> AuthClient::resendVerification(QString token) {
    const HttpResponse response =
        co_await send("POST", QStringLiteral("/auth/verify/resend"), std::move(token), std::nullopt,
                      m_deadlines.request);
    if (response.status != 200)
        refuse(readAnswer(response.body), "could not resend");
}

QCoro::Task<void> AuthClient::logout(QString token) {
    try {
        co_await send("POST", QStringLiteral("/auth/logout"), std::move(token), std::nullopt,
                      m_deadlines.logout);
    } catch (...) {
        // Signing out never fails; whether the server heard of it is not the user's concern.
    }
}

QCoro::Task<void> AuthClient::forgotPassword(QString email) {
    // The answer's status isn't looked at, so a 404 ends like a 200. The try also covers an
    // insecure address, which send() reports by throwing.
    try {
        Json body = Json::object();
        body["email"] = json::toStd(email);
        co_await send("POST", QStringLiteral("/auth/forgot"), std::nullopt, dumped(body),
                      m_deadlines.request);
    } catch (...) {
        // The same notice follows whether or not the server could be reached.
    }
}

QCoro::Task<void> AuthClient::deleteAccount(QString token) {
    const HttpResponse response =
        co_await send("POST", QStringLiteral("/auth/delete"), std::move(token), std::nullopt,
                      m_deadlines.request);
    // The answer's own error text isn't used here. AuthGate::deleteAccount() clears the store only
    // after this call returns normally, so the throw keeps the user signed in.
    if (response.status != 200)
        throw AuthException(QStringLiteral("could not delete account"));
}

QString AuthClient::oauthStartUri(const QString& provider, const QString& state) const {
    return m_baseUrl + QStringLiteral("/auth/oauth/") + provider + QStringLiteral("/start?state=") +
           state;
}

QString AuthClient::newOAuthState() {
    // sodium_init() gives 0 the first time and 1 when already initialised, so only a negative
    // result is a failure. It has to run before randombytes_buf().
    if (sodium_init() < 0)
        throw ServiceError(QStringLiteral("no secure random source"));
    // Each byte becomes two digits, so 24 bytes give the 48 digits and 192 random bits.
    QByteArray bytes(24, '\0');
    randombytes_buf(bytes.data(), size_t(bytes.size()));
    return QString::fromLatin1(bytes.toHex());
}

QCoro::Task<std::optional<Session>> AuthClient::pollOAuth(QString state) {
    const HttpResponse response =
        co_await send("GET", QStringLiteral("/auth/oauth/exchange?state=") + state, std::nullopt,
                      std::nullopt, m_deadlines.request);
    // Tested before the body is read, so a pending answer needs no JSON; the caller asks again
    // with the same state.
    if (response.status == 202)
        co_return std::nullopt;
    const Json answer = readAnswer(response.body);
    if (response.status != 200)
        refuse(answer, "sign-in failed");
    co_return readSession(answer);
}

} // namespace corvena
