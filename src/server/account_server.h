#pragma once

#include "account_service.h"
#include "account_store.h"
#include "database.h"
#include "http/http_server.h"
#include "log_throttle.h"
#include "mailer.h"
#include "oauth_flow.h"
#include "password_hasher.h"
#include "password_policy.h"
#include "rate_limiter.h"
#include "server_config.h"

#include <memory>

namespace corvena::server {

// corvena-accountd: the HTTP routes over the account service. Requests run on a pool of worker
// threads; a hash blocks only the worker that asked for it, an idle connection none.
class AccountServer {
public:
    // Opens and migrates the database. Throws when it cannot be used.
    AccountServer(const ServerConfig& config, const ServerClock& clock);
    ~AccountServer();

    // Binds the configured address (port 0 picks one); answers the port, or -1. A public URL
    // left to its default follows the port picked.
    int bind();
    // Serves until stop() is called from another thread.
    bool serve();
    // Stops serving; call once isServing() is true, or the stop is lost.
    void stop();
    bool isServing() const;

    AccountService& accounts() { return m_accounts; }
    Database& database() { return m_database; }
    const QString& publicUrl() const { return m_publicUrl; }

private:
    void routes();
    std::string clientAddress(const http::Request& request) const;
    RequestContext context(const http::Request& request) const;

    ServerConfig m_config;
    QString m_publicUrl;
    Database m_database;
    AccountStore m_store;
    PasswordHasher m_hasher;
    PasswordPolicy m_policy;
    Mailer m_mailer;
    AccountService m_accounts;
    OAuthFlow m_oauth;
    // Browser sign-in starts write a row each without any account: limited per client address.
    RateLimiter m_oauthStarts;
    LogThrottle m_outageLog;
    http::HttpServer m_http;
};

} // namespace corvena::server
