/*
 * Points the application's services at one local test server and puts the environment back
 * afterwards. The constructor redirects OLLAMA_HOST and both service URLs before it creates the
 * services, and the destructor undoes this in reverse. In between, tests script the server's
 * replies, plant or read a stored token, and ask for shells and view contexts built on the same
 * services and desktop.
 */
#include "ui_world.h"

#include "accounts/session_store.h"
#include "paint/app_theme.h"

#include <nlohmann/json.hpp>

namespace corvena::test {

namespace {

QByteArray accountJson(const Account& account) {
    Json user = {{"id", account.id.toStdString()},
                 {"email", account.email.toStdString()},
                 {"marketing_consent", account.marketingConsent},
                 {"email_verified", account.emailVerified}};
    // An unset name or country is left out of the object rather than sent as null.
    if (account.name)
        user["name"] = account.name->toStdString();
    if (account.country)
        user["country"] = account.country->toStdString();
    return QByteArray::fromStdString(user.dump());
}

} // namespace

UiWorld::UiWorld() {
    if (qEnvironmentVariableIsSet("OLLAMA_HOST"))
        m_previousOllamaHost = qgetenv("OLLAMA_HOST");
    // The model server answers only what a test asks for; unknown paths are 404, i.e. down.
    qputenv("OLLAMA_HOST", server.baseUrl().toString().toUtf8());
    BuildSettings settings;
    settings.accountUrl = server.baseUrl().toString();
    settings.updateUrl = server.baseUrl().toString();
    // A base ending in a slash, joined to a path like /auth/login, would give a double slash.
    if (settings.accountUrl.endsWith(QLatin1Char('/')))
        settings.accountUrl.chop(1);
    if (settings.updateUrl.endsWith(QLatin1Char('/')))
        settings.updateUrl.chop(1);
    services = std::make_unique<AppServices>(settings);
}

UiWorld::~UiWorld() {
    // Must come first: members are destroyed only after this body, so the services would otherwise
    // outlive the redirected variable.
    services.reset();
    if (m_previousOllamaHost)
        qputenv("OLLAMA_HOST", *m_previousOllamaHost);
    else
        qunsetenv("OLLAMA_HOST");
}

ViewContext UiWorld::context() {
    return ViewContext{AppTheme::dark(), desktop};
}

std::unique_ptr<ShellState> UiWorld::shell(const Account& account) {
    AccountSession session;
    // The rest of the session, including any token, keeps its defaults.
    session.account = account;
    return services->makeShell(std::move(session));
}

Account UiWorld::account(bool verified) {
    Account account;
    account.id = QStringLiteral("u_1");
    account.email = QStringLiteral("ada@example.com");
    account.name = QStringLiteral("Ada Lovelace");
    account.country = QStringLiteral("GB");
    account.emailVerified = verified;
    return account;
}

void UiWorld::answerSignedIn(const Account& account, const QByteArray& token) {
    const QByteArray user = accountJson(account);
    // The token is inserted unescaped, so pass one without quotes or backslashes.
    const QByteArray session = "{\"token\":\"" + token + "\",\"user\":" + user + "}";
    server.answer("/auth/login", TestHttpServer::json(200, session));
    server.answer("/auth/register", TestHttpServer::json(200, session));
    server.answer("/auth/me", TestHttpServer::json(200, "{\"user\":" + user + "}"));
}

void UiWorld::storeToken(const QString& token) {
    // This temporary store and the one in storedToken share the services' preferences and secrets,
    // so each sees the other's token.
    SessionStore(services->preferences(), services->secrets()).saveToken(token);
}

std::optional<QString> UiWorld::storedToken() {
    return SessionStore(services->preferences(), services->secrets()).readToken();
}

void UiWorld::agentUp() {
    server.answer("/api/tags", TestHttpServer::json(200, R"({"models":[{"name":"llama3.2"}]})"));
}

} // namespace corvena::test
