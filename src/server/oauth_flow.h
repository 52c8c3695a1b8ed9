#pragma once

#include "account_service.h"
#include "server_config.h"

#include <map>
#include <string>

namespace corvena::server {

// An answer to the browser: a redirect or a page, maybe with a cookie.
struct BrowserAnswer {
    int status = 200;
    std::string location;
    std::string html;
    std::string setCookie;
};

// Browser sign-in with GitHub and Google: authorisation code with PKCE (S256). The state the app
// drew is single-use, tied to the provider and to the browser that opened the start page (a
// cookie), and lives 5 minutes. The session is made only when the app exchanges the state.
class OAuthFlow {
public:
    static constexpr qint64 stateLifetimeMs = 5 * minuteMs;

    OAuthFlow(AccountStore& store, AccountService& accounts, const ServerClock& clock,
              OAuthProviderSettings github, OAuthProviderSettings google, QString publicUrl);

    BrowserAnswer start(const std::string& provider, const std::string& state);
    BrowserAnswer callback(const std::string& provider,
                           const std::map<std::string, std::string>& query,
                           const std::string& cookieHeader);
    ApiAnswer exchange(const std::string& state);

    void setPublicUrl(QString publicUrl) { m_publicUrl = std::move(publicUrl); }

    static std::string providerLabel(const std::string& provider);
    static std::string cookieName(const std::string& stateHash);

private:
    const OAuthProviderSettings* settings(const std::string& provider) const;
    std::string redirectUri(const std::string& provider) const;
    // The provider's verified e-mail and display name for an authorisation code.
    std::pair<std::string, std::optional<QString>> fetchIdentity(const std::string& provider,
                                                                 const std::string& code,
                                                                 const std::string& verifier);

    AccountStore& m_store;
    AccountService& m_accounts;
    const ServerClock& m_clock;
    OAuthProviderSettings m_github;
    OAuthProviderSettings m_google;
    QString m_publicUrl;
};

} // namespace corvena::server
