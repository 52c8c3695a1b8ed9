/*
 * Signs a user in through GitHub or Google in the browser while the app polls for the outcome.
 * start() stores a record under the hash of the app's state and redirects to the provider;
 * callback() claims that record, fetches the identity and marks it ready or failed; exchange()
 * turns a ready record into a session. The calls share nothing but the stored record, whose status
 * goes from pending to working to ready to taken, or to failed. A cookie ties the callback to the
 * browser that began.
 */
#include "oauth_flow.h"

#include "pages.h"
#include "tokens.h"

#include <QLoggingCategory>
#include <QUrl>
#include <QUrlQuery>

#include <httplib.h>

namespace corvena::server {

namespace {

Q_LOGGING_CATEGORY(oauthLog, "corvena.accountd.oauth")

class ProviderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Target {
    std::string origin; // scheme://host:port
    std::string path;   // with query
};

Target target(const QString& address) {
    const QUrl url(address);
    if (!url.isValid() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        throw ProviderError("a provider address is not an http(s) URL");
    Target t;
    t.origin = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                            QUrl::RemoveUserInfo)
                   .toString()
                   .toStdString();
    t.path = url.path(QUrl::FullyEncoded).toStdString();
    if (t.path.empty())
        t.path = "/";
    if (url.hasQuery())
        t.path += "?" + url.query(QUrl::FullyEncoded).toStdString();
    return t;
}

// Sends one request and parses the answer. A method other than "POST" is sent as GET and leaves
// the form unused. No connection, a status other than 200 and a body that is not JSON all throw
// ProviderError, so callers deal only with parsed JSON. The timeouts are in seconds.
Json requestJson(const std::string& method, const QString& address, const httplib::Headers& headers,
                 const httplib::Params& form) {
    const Target t = target(address);
    httplib::Client client(t.origin);
    client.set_connection_timeout(10);
    client.set_read_timeout(15);
    client.set_write_timeout(15);
    client.enable_server_certificate_verification(true);
    const auto result = method == "POST" ? client.Post(t.path.c_str(), headers, form)
                                         : client.Get(t.path.c_str(), headers);
    if (!result)
        throw ProviderError("the provider could not be reached: " +
                            httplib::to_string(result.error()));
    if (result->status != 200)
        throw ProviderError("the provider answered " + std::to_string(result->status));
    try {
        return Json::parse(result->body);
    } catch (const nlohmann::json::exception&) {
        throw ProviderError("the provider's answer is not JSON");
    }
}

// A missing member, a null or another type all give an empty string, so callers need just one test
// for "not given".
std::string textMember(const Json& object, const char* key) {
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Finds one cookie in a Cookie header. In "a=1; b=2" the second part is " b=2"; its leading blank
// is removed before the name is compared. A cookie with an empty value and a missing one both give
// an empty string.
std::string cookieValue(const std::string& header, const std::string& name) {
    std::size_t start = 0;
    while (start < header.size()) {
        auto end = header.find(';', start);
        if (end == std::string::npos)
            end = header.size();
        std::string part = header.substr(start, end - start);
        while (!part.empty() && part.front() == ' ')
            part.erase(0, 1);
        // The size test comes first so that part[name.size()] exists, and the "=" test keeps
        // "ab=1" from matching the name "a".
        if (part.size() > name.size() && part.compare(0, name.size(), name) == 0 &&
            part[name.size()] == '=')
            return part.substr(name.size() + 1);
        start = end + 1;
    }
    return {};
}

BrowserAnswer pageAnswer(int status, const std::string& title, const std::string& text) {
    BrowserAnswer answer;
    answer.status = status;
    answer.html = pages::message(title, text);
    return answer;
}

} // namespace

OAuthFlow::OAuthFlow(AccountStore& store, AccountService& accounts, const ServerClock& clock,
                     OAuthProviderSettings github, OAuthProviderSettings google, QString publicUrl)
    : m_store(store)
    , m_accounts(accounts)
    , m_clock(clock)
    , m_github(std::move(github))
    , m_google(std::move(google))
    , m_publicUrl(std::move(publicUrl)) {}

// Every name but "github" gives "Google", so start() and callback() check the provider with
// settings() first.
std::string OAuthFlow::providerLabel(const std::string& provider) {
    return provider == "github" ? "GitHub" : "Google";
}

// Part of the hash is in the name, so two sign-ins open in one browser keep separate cookies.
std::string OAuthFlow::cookieName(const std::string& stateHash) {
    return "corvena_oauth_" + stateHash.substr(0, 16);
}

const OAuthProviderSettings* OAuthFlow::settings(const std::string& provider) const {
    if (provider == "github")
        return &m_github;
    if (provider == "google")
        return &m_google;
    // An unknown provider gives null, which start() and callback() turn into an error page;
    // fetchIdentity() dereferences the result and relies on that check.
    return nullptr;
}

// Used for both the authorize and the token request, because OAuth requires the two values to be
// identical.
std::string OAuthFlow::redirectUri(const std::string& provider) const {
    return m_publicUrl.toStdString() + "/auth/oauth/" + provider + "/callback";
}

BrowserAnswer OAuthFlow::start(const std::string& provider, const std::string& state) {
    const OAuthProviderSettings* provided = settings(provider);
    if (!provided)
        return pageAnswer(404, "Sign-in failed", "This sign-in provider is not known.");
    if (!tokens::isHex(state, 48))
        return pageAnswer(400, "Sign-in failed", "This sign-in link is not valid.");
    const qint64 now = m_clock.nowMs();
    m_store.pruneOAuthStates(now - stateLifetimeMs);
    const std::string stateHash = tokens::sha256Hex(state);
    // The browser gets this token in a cookie and the record keeps its hash, so callback() can
    // tell whether the same browser came back.
    const std::string browser = tokens::newToken();
    OAuthStateRecord record;
    record.provider = QString::fromStdString(provider);
    // The PKCE secret stays in the record. The redirect carries just its SHA-256, and
    // fetchIdentity() sends the secret itself with the code, which proves that both requests come
    // from the same party.
    record.verifier = QString::fromStdString(tokens::randomBase64Url(32));
    record.browserHash = QString::fromStdString(tokens::sha256Hex(browser));
    record.expiresAt = now + stateLifetimeMs;
    record.status = QStringLiteral("pending");
    if (!provided->configured()) {
        // Parked as failed, so the app's next poll shows this at once.
        const std::string text = providerLabel(provider) + " sign-in is not set up on this server.";
        record.status = QStringLiteral("failed");
        record.error = QString::fromStdString(text);
        m_store.insertOAuthState(QString::fromStdString(stateHash), record);
        return pageAnswer(503, "Sign-in is not available", text);
    }
    // The record must be stored before the browser leaves, as callback() looks it up. A refused
    // insert is taken as a reused state and ends the attempt.
    if (!m_store.insertOAuthState(QString::fromStdString(stateHash), record))
        return pageAnswer(400, "Sign-in failed",
                          "This sign-in link was already used. Start again from the app.");

    QUrl url(provided->authorizeUrl);
    // Starts from the address's own query, so parameters already configured there are kept.
    QUrlQuery query(url);
    const auto add = [&](const char* key, const std::string& value) {
        query.addQueryItem(QString::fromLatin1(key), QString::fromStdString(value));
    };
    if (provider == "google")
        add("response_type", "code");
    add("client_id", provided->clientId.toStdString());
    add("redirect_uri", redirectUri(provider));
    add("scope", provider == "github" ? "read:user user:email" : "openid email profile");
    add("state", state);
    add("code_challenge", tokens::sha256Base64Url(record.verifier.toStdString()));
    add("code_challenge_method", "S256");
    // The query is encoded by QUrl; "+" and "/" in values must not read as blank and path.
    url.setQuery(query.query(QUrl::FullyEncoded).replace(QLatin1Char('+'), QStringLiteral("%2B")),
                 QUrl::StrictMode);

    BrowserAnswer answer;
    answer.status = 302;
    answer.location = url.toString(QUrl::FullyEncoded).toStdString();
    // The path covers the callback address. Lax lets the cookie travel with the top-level redirect
    // back from the provider, which Strict would withhold. Secure is added only for an https
    // public address, since browsers may refuse it over plain http.
    answer.setCookie = cookieName(stateHash) + "=" + browser +
                       "; Path=/auth/oauth; Max-Age=300; HttpOnly; SameSite=Lax" +
                       (m_publicUrl.startsWith(QLatin1String("https:")) ? "; Secure" : "");
    return answer;
}

BrowserAnswer OAuthFlow::callback(const std::string& provider,
                                  const std::map<std::string, std::string>& query,
                                  const std::string& cookieHeader) {
    const auto param = [&](const char* key) {
        const auto it = query.find(key);
        return it == query.end() ? std::string() : it->second;
    };
    const std::string state = param("state");
    const auto invalid = [] {
        return pageAnswer(400, "Sign-in failed",
                          "This sign-in link is no longer valid. Start again from the app.");
    };
    if (!settings(provider) || !tokens::isHex(state, 48))
        return invalid();
    const QString stateHash = QString::fromStdString(tokens::sha256Hex(state));
    const auto record = m_store.oauthState(stateHash);
    const std::string browser = cookieValue(cookieHeader, cookieName(stateHash.toStdString()));
    // The record must exist, belong to this provider, be unexpired and match the browser's cookie.
    // The moment of expiry already counts as expired: with expiresAt 1000, a callback at 1000 is
    // refused. All these cases give the same page, so the answer does not tell which test failed.
    if (!record || record->provider != QString::fromStdString(provider) ||
        record->expiresAt <= m_clock.nowMs() || browser.empty() ||
        QString::fromStdString(tokens::sha256Hex(browser)) != record->browserHash)
        return invalid();
    // Single use: only the one callback that moves the state on goes further.
    if (!m_store.moveOAuthState(stateHash, QStringLiteral("pending"), QStringLiteral("working")))
        return invalid();

    const std::string label = providerLabel(provider);
    const std::string failed = label + " sign-in failed. Try again.";
    const std::string code = param("code");
    // The state has been claimed by now, so a cancelled attempt is used up as well, and the app
    // must start again with a new one. The app learns of it on its next poll, through the stored
    // text.
    if (!param("error").empty() || code.empty()) {
        m_store.finishOAuthState(stateHash, QStringLiteral("failed"), std::nullopt,
                                 QString::fromStdString(label + " sign-in was cancelled."));
        return pageAnswer(400, "Sign-in cancelled", label + " sign-in was cancelled.");
    }
    try {
        const auto [email, name] = fetchIdentity(provider, code, record->verifier.toStdString());
        const UserRecord user = m_accounts.accountForVerifiedEmail(email, name);
        // Storing the user id with "ready" lets exchange() open the session without asking the
        // provider again.
        m_store.finishOAuthState(stateHash, QStringLiteral("ready"), user.id, std::nullopt);
    } catch (const DatabaseUnavailable&) {
        throw;
    } catch (const std::exception& e) {
        // The exact reason goes to the log; the page and the stored error carry the general text.
        qCWarning(oauthLog) << QString::fromStdString(label) << "sign-in failed:" << e.what();
        m_store.finishOAuthState(stateHash, QStringLiteral("failed"), std::nullopt,
                                 QString::fromStdString(failed));
        return pageAnswer(502, "Sign-in failed", failed);
    }
    return pageAnswer(200, "You're signed in",
                      "You can close this window and return to Corvena Studio.");
}

// Trades the code for an access token, then reads the email and an optional name with it. Whatever
// goes wrong is thrown, and callback() turns it into the outcome. The provider must already be
// known to settings().
std::pair<std::string, std::optional<QString>>
OAuthFlow::fetchIdentity(const std::string& provider, const std::string& code,
                         const std::string& verifier) {
    const OAuthProviderSettings& p = *settings(provider);
    httplib::Params form{{"client_id", p.clientId.toStdString()},
                         {"client_secret", p.clientSecret.toStdString()},
                         {"code", code},
                         {"redirect_uri", redirectUri(provider)},
                         {"code_verifier", verifier}};
    if (provider == "google")
        form.emplace("grant_type", "authorization_code");
    const httplib::Headers accept{{"Accept", "application/json"},
                                  {"User-Agent", "corvena-accountd"}};
    const Json token = requestJson("POST", p.tokenUrl, accept, form);
    const std::string accessToken = textMember(token, "access_token");
    if (accessToken.empty())
        throw ProviderError("the provider gave no access token");
    httplib::Headers bearer = accept;
    bearer.emplace("Authorization", "Bearer " + accessToken);

    if (provider == "google") {
        const Json info = requestJson("GET", p.userUrl, bearer, {});
        // A missing flag counts as unverified. The email decides which account is opened, so an
        // unconfirmed one must not pass.
        if (!info.is_object() || info.value("email_verified", false) != true)
            throw ProviderError("Google gave no verified email address");
        const std::string name = textMember(info, "name");
        return {textMember(info, "email"),
                name.empty() ? std::nullopt : std::optional(QString::fromStdString(name))};
    }
    const Json user = requestJson("GET", p.userUrl + QStringLiteral("/user"), bearer, {});
    const Json emails = requestJson("GET", p.userUrl + QStringLiteral("/user/emails"), bearer, {});
    std::string email;
    if (emails.is_array()) {
        // Picks the verified primary address, or else the first verified one. With verified a,
        // unverified b and verified primary c, a is taken first, b is skipped and c replaces a; a
        // later address that is not primary changes nothing.
        for (const Json& entry : emails) {
            if (entry.is_object() && entry.value("verified", false) == true &&
                (email.empty() || entry.value("primary", false) == true))
                email = textMember(entry, "email");
        }
    }
    if (email.empty())
        throw ProviderError("GitHub gave no verified email address");
    std::string name = textMember(user, "name");
    // The display name may be unset on GitHub, so the login name stands in for it.
    if (name.empty())
        name = textMember(user, "login");
    return {email, name.empty() ? std::nullopt : std::optional(QString::fromStdString(name))};
}

// Answers one poll of the app: 202 means ask again, an error ends the attempt, and a ready record
// gives a new session.
ApiAnswer OAuthFlow::exchange(const std::string& state) {
    if (!tokens::isHex(state, 48))
        return AccountService::error(400, "This sign-in attempt is not valid.");
    const QString stateHash = QString::fromStdString(tokens::sha256Hex(state));
    const auto record = m_store.oauthState(stateHash);
    // Not seen yet: the browser may still be opening the start page.
    if (!record)
        return ApiAnswer{202, Json::object()};
    // Failed and taken are tested before the expiry, so a late poll still gets the real outcome
    // and not "expired".
    if (record->status == QLatin1String("failed"))
        return AccountService::error(400, record->error.value_or("sign-in failed").toStdString());
    if (record->status == QLatin1String("taken"))
        return AccountService::error(410, "This sign-in was already completed.");
    if (record->expiresAt <= m_clock.nowMs())
        return AccountService::error(410, "Sign-in expired. Try again.");
    // Pending and working both land here: the user is still at the provider, or callback() is
    // still fetching the identity.
    if (record->status != QLatin1String("ready"))
        return ApiAnswer{202, Json::object()};
    // Two polls can both read "ready"; the one whose move succeeds gets the session and the other
    // gets 410.
    if (!m_store.moveOAuthState(stateHash, QStringLiteral("ready"), QStringLiteral("taken")))
        return AccountService::error(410, "This sign-in was already completed.");
    const auto user = record->userId ? m_store.userById(*record->userId) : std::nullopt;
    // Covers a record without a user id and a user no longer found. The state is already taken, so
    // a repeated poll gets 410.
    if (!user)
        return AccountService::error(400, "sign-in failed");
    return m_accounts.newSession(*user);
}

} // namespace corvena::server
