/*
 * Turns HTTP requests into calls on the account service and the OAuth flow, and their answers into
 * JSON or HTML responses. The constructor builds the services, migrates the database and registers
 * the routes; bind() and then serve() put them to work. Apart from the health check, each route
 * runs inside guarded or guardedPage, which hold a database lease around the handler, turn
 * exceptions into answers and share one throttle for the log. Routes that hash a password go to
 * the heavy workers.
 */
#include "account_server.h"

#include "pages.h"

#include <QElapsedTimer>
#include <QLoggingCategory>

namespace corvena::server {

namespace {

Q_LOGGING_CATEGORY(httpLog, "corvena.accountd.http")

http::ServerLimits httpLimits(const ServerConfig& config) {
    http::ServerLimits limits;
    limits.maxBodyBytes = 64 * 1024;
    limits.workers = config.threads;
    // Routes that hash wait for one of the hasher's slots on workers of their own; the rest
    // (me, sign-out, health) never queue behind them. A few seconds of hashes may wait.
    limits.heavyWorkers = config.hashConcurrency;
    // With a hashConcurrency of 4 there are 4 heavy workers and room for 64 waiting requests.
    limits.heavyQueueLength = std::size_t(16 * config.hashConcurrency);
    // Differs from the 503 of a busy server, so that statusText can tell the user that it is the
    // sign-ins that are queueing.
    limits.heavyBusyStatus = 429;
    limits.idleTimeout = std::chrono::seconds(config.keepAliveSeconds);
    limits.headDeadline = std::chrono::milliseconds(config.headTimeoutMs);
    limits.maxConnectionsPerAddress = std::size_t(config.connectionsPerAddress);
    limits.maxConnections = std::size_t(config.maxConnections);
    // A proxy brings many clients in from one address, so the cap per address would hit them all
    // together.
    for (const QString& proxy : config.trustedProxies)
        limits.uncappedAddresses.push_back(proxy.toStdString());
    return limits;
}

DatabaseSettings databaseSettings(const ServerConfig& config) {
    DatabaseSettings settings;
    settings.location = config.database;
    settings.busyTimeoutMs = config.databaseBusyTimeoutMs;
    settings.poolSize = config.databasePoolSize;
    return settings;
}

void sendJson(http::Response& response, const ApiAnswer& answer) {
    response.status = answer.status;
    // Answers can carry session and device tokens, which no cache may keep.
    response.setHeader("Cache-Control", "no-store");
    response.setContent(answer.body.dump(), "application/json");
}

// Serves plain pages and redirects alike: the cookie and the Location header go out only when the
// handler filled them in.
void sendPage(http::Response& response, const BrowserAnswer& answer) {
    response.status = answer.status;
    response.setHeader("Cache-Control", "no-store");
    response.setHeader("Content-Security-Policy", pages::contentSecurityPolicy);
    // The addresses of these pages can hold reset tokens and sign-in states; without this header
    // the browser could pass them on to the next site as the referrer.
    response.setHeader("Referrer-Policy", "no-referrer");
    response.setHeader("X-Content-Type-Options", "nosniff");
    if (!answer.setCookie.empty())
        response.setHeader("Set-Cookie", answer.setCookie);
    if (!answer.location.empty())
        response.setHeader("Location", answer.location);
    response.setContent(answer.html, "text/html; charset=utf-8");
}

// Runs one JSON handler on one pooled connection; refusals, an unusable database and surprises
// all answer in JSON.
// One line per cause and 10 s: an outage must not write a line per request.
void logOutage(LogThrottle& throttle, const char* what, const char* cause) {
    // The throttle's key joins what and cause, so the same cause under another heading is logged
    // on its own. heldBack comes back with the number of lines suppressed in between, which the
    // next admitted line reports.
    int heldBack = 0;
    if (!throttle.admit(std::string(what) + cause, heldBack))
        return;
    if (heldBack > 0)
        qCWarning(httpLog).noquote()
            << what << cause << QStringLiteral("(and %1 more like it)").arg(heldBack);
    else
        qCWarning(httpLog).noquote() << what << cause;
}

// Only the text of a BadRequest reaches the client; the other causes go to the log and the client
// reads a fixed sentence. The specific catches must stay ahead of std::exception, which would
// otherwise take those derived from it and answer 500.
template <typename Handler>
void guarded(Database& database, LogThrottle& throttle, http::Response& response,
             Handler&& handler) {
    // Declared outside the try block, so the lease lasts until the error answer has been written
    // as well.
    Database::Lease lease(database);
    try {
        sendJson(response, handler());
    } catch (const BadRequest& e) {
        sendJson(response, AccountService::error(400, e.what()));
    } catch (const DatabaseUnavailable& e) {
        logOutage(throttle, "database unavailable:", e.what());
        sendJson(response, AccountService::error(
                               503, "The account service is unavailable. Try again later."));
    } catch (const std::exception& e) {
        logOutage(throttle, "request failed:", e.what());
        sendJson(response, AccountService::error(500, "Something went wrong on the server."));
    }
}

// The counterpart of guarded for routes that a person opens in a browser. There are no separate
// cases here: whatever std::exception the handler throws becomes a 503 page, with its cause in the
// log alone.
template <typename Handler>
void guardedPage(Database& database, LogThrottle& throttle, http::Response& response,
                 Handler&& handler) {
    Database::Lease lease(database);
    try {
        sendPage(response, handler());
    } catch (const std::exception& e) {
        logOutage(throttle, "page failed:", e.what());
        BrowserAnswer answer;
        answer.status = 503;
        answer.html = pages::message("Something went wrong",
                                     "The account service is unavailable. Try again later.");
        sendPage(response, answer);
    }
}

// Gives a sentence to refusals that come without a body, see setErrorBody in routes(). The 429
// text speaks of sign-ins because a full heavy queue is answered with that status.
std::string statusText(int status) {
    switch (status) {
    case 413:
        return "The request is too large.";
    case 431:
        return "The request's headers are too large.";
    case 503:
        return "The account service is busy. Try again later.";
    case 429:
        return "Too many sign-ins right now. Try again in a moment.";
    case 404:
        return "Not found.";
    case 405:
        return "Method not allowed.";
    case 400:
        return "The request is not valid.";
    default:
        return "The request could not be served.";
    }
}

} // namespace

// Members are initialised in the order the class declares them, and each service takes references
// to earlier ones: the store to the database, the accounts to the store, hasher, policy and
// mailer, the OAuth flow to the accounts. A new member must be declared after those it uses.
// m_http is declared last and so destroyed first, before anything its handlers refer to.
AccountServer::AccountServer(const ServerConfig& config, const ServerClock& clock)
    : m_config(config)
    , m_publicUrl(config.publicUrl)
    , m_database(databaseSettings(config))
    , m_store(m_database)
    , m_hasher(config.hashCost, config.hashConcurrency)
    , m_policy(config.passwordDictionary.toStdString())
    , m_mailer(config.mail)
    , m_accounts(m_store, m_hasher, m_policy, m_mailer, clock, config.publicUrl)
    , m_oauth(m_store, m_accounts, clock, config.github, config.google, config.publicUrl)
    , m_oauthStarts(clock, Limits::oauthStartsPerWindow, Limits::windowMs,
                    m_database.isPostgres() ? &m_database : nullptr, QStringLiteral("oauth-start"))
    , m_outageLog(clock)
    , m_http(httpLimits(config)) {
    m_database.migrate();
    routes();
}

AccountServer::~AccountServer() {
    // HTTP stops first: while it still serves, a request could queue another mail after the drain
    // had finished.
    stop();
    m_accounts.drainBackground();
}

int AccountServer::bind() {
    const int port = m_http.bind(m_config.host.toStdString(), m_config.port);
    // Rewrites the public URL only when the system picked the port and the URL still ends in ":0".
    // With port 49152 the trailing 0 is cut and the URL ends in ":49152". Both services received
    // the URL in the constructor, so they have to be told the new one; this belongs before
    // serve(), or a mail could go out with a link to port 0.
    if (port > 0 && m_config.port == 0 && m_publicUrl.endsWith(QLatin1String(":0"))) {
        m_publicUrl.chop(1);
        m_publicUrl += QString::number(port);
        m_accounts.setPublicUrl(m_publicUrl);
        m_oauth.setPublicUrl(m_publicUrl);
    }
    return port;
}

bool AccountServer::isServing() const {
    return m_http.isServing();
}

bool AccountServer::serve() {
    return m_http.serve();
}

void AccountServer::stop() {
    m_http.stop();
}

// Answers the address that the limits per client count by. X-Forwarded-For is read only when the
// peer is listed in trustedProxies, since any client can write that header itself. From "A, B" it
// takes B and strips the spaces around it; a blank last entry falls back to the peer's own
// address.
std::string AccountServer::clientAddress(const http::Request& request) const {
    // The layer answers IPv4-mapped peers ("::ffff:127.0.0.1") in their IPv4 form.
    if (m_config.trustedProxies.contains(QString::fromStdString(request.remoteAddress)) &&
        request.hasHeader("X-Forwarded-For")) {
        // The last hop is the one the trusted proxy itself saw.
        std::string forwarded = request.header("X-Forwarded-For");
        const auto comma = forwarded.rfind(',');
        if (comma != std::string::npos)
            forwarded = forwarded.substr(comma + 1);
        const auto first = forwarded.find_first_not_of(' ');
        if (first != std::string::npos)
            return http::normaliseAddress(
                forwarded.substr(first, forwarded.find_last_not_of(' ') - first + 1));
    }
    return request.remoteAddress;
}

RequestContext AccountServer::context(const http::Request& request) const {
    return RequestContext{clientAddress(request), request.header("Authorization")};
}

// The handlers capture this and the account service by reference, which holds because m_http,
// their keeper, is a member of the same object. Login, registration, password change and the
// posted reset form ask for OnHeavyWorker; a new route that hashes a password has to do the same,
// or it would block an ordinary worker while it waits for a hash slot.
void AccountServer::routes() {
    using http::Request;
    using http::Response;
    auto& s = m_accounts;

    m_http.route(
        "POST", "/auth/login",
        [this, &s](const Request& q, Response& r) {
            guarded(m_database, m_outageLog, r, [&] { return s.login(context(q), q.body); });
        },
        http::HttpServer::Runs::OnHeavyWorker);
    m_http.route(
        "POST", "/auth/register",
        [this, &s](const Request& q, Response& r) {
            guarded(m_database, m_outageLog, r,
                    [&] { return s.registerAccount(context(q), q.body); });
        },
        http::HttpServer::Runs::OnHeavyWorker);
    m_http.route("GET", "/auth/me", [this, &s](const Request& q, Response& r) {
        guarded(m_database, m_outageLog, r, [&] { return s.me(context(q)); });
    });
    m_http.route("PATCH", "/auth/profile", [this, &s](const Request& q, Response& r) {
        guarded(m_database, m_outageLog, r, [&] { return s.updateProfile(context(q), q.body); });
    });
    m_http.route(
        "POST", "/auth/password",
        [this, &s](const Request& q, Response& r) {
            guarded(m_database, m_outageLog, r,
                    [&] { return s.changePassword(context(q), q.body); });
        },
        http::HttpServer::Runs::OnHeavyWorker);
    // The mail is sent within the request, so this worker stays occupied until the mailer returns.
    m_http.route("POST", "/auth/verify/resend", [this, &s](const Request& q, Response& r) {
        guarded(m_database, m_outageLog, r, [&] { return s.resendVerification(context(q)); });
    });
    m_http.route("POST", "/auth/logout", [this, &s](const Request& q, Response& r) {
        guarded(m_database, m_outageLog, r, [&] { return s.logout(context(q)); });
    });
    m_http.route("POST", "/auth/delete", [this, &s](const Request& q, Response& r) {
        guarded(m_database, m_outageLog, r, [&] { return s.deleteAccount(context(q)); });
    });
    // An ordinary worker is enough: no password is hashed, and the mail is left to the service's
    // background thread.
    m_http.route("POST", "/auth/forgot", [this, &s](const Request& q, Response& r) {
        guarded(m_database, m_outageLog, r, [&] { return s.forgotPassword(context(q), q.body); });
    });
    m_http.route("GET", "/auth/oauth/exchange", [this](const Request& q, Response& r) {
        guarded(m_database, m_outageLog, r, [&] { return m_oauth.exchange(q.param("state")); });
    });
    // The pattern lets any lower-case name through, so m_oauth.start() also receives names other
    // than github and google.
    m_http.route(
        "GET", R"(/auth/oauth/(github|google|[a-z]+)/start)",
        [this](const Request& q, Response& r) {
            guardedPage(m_database, m_outageLog, r, [&] {
                // Asked before start(), so that a refused attempt writes no sign-in row. It counts
                // by clientAddress rather than by the peer, or everyone behind one proxy would
                // share a single allowance.
                if (!m_oauthStarts.allow(clientAddress(q))) {
                    BrowserAnswer answer;
                    answer.status = 429;
                    answer.html = pages::message(
                        "Too many sign-ins",
                        "Too many sign-ins from this address. Try again in a few minutes.");
                    return answer;
                }
                return m_oauth.start(q.matches[1], q.param("state"));
            });
        });
    m_http.route("GET", R"(/auth/oauth/([a-z]+)/callback)", [this](const Request& q, Response& r) {
        guardedPage(m_database, m_outageLog, r, [&] {
            // emplace keeps the first value met for a key, so a parameter that is repeated in the
            // query cannot replace the earlier one.
            std::map<std::string, std::string> query;
            for (const auto& [key, value] : q.params)
                query.emplace(key, value);
            return m_oauth.callback(q.matches[1], query, q.header("Cookie"));
        });
    });
    m_http.route("GET", "/auth/verify", [this, &s](const Request& q, Response& r) {
        guardedPage(m_database, m_outageLog, r, [&] {
            const auto [ok, text] = s.verifyEmail(q.param("token"));
            BrowserAnswer answer;
            // A malformed token and an expired or used one both answer 410; only the text tells
            // them apart.
            answer.status = ok ? 200 : 410;
            answer.html = pages::message(ok ? "Email verified" : "Link not valid", text);
            return answer;
        });
    });
    m_http.route("GET", "/auth/reset", [this, &s](const Request& q, Response& r) {
        guardedPage(m_database, m_outageLog, r, [&] {
            const std::string token = q.param("token");
            BrowserAnswer answer;
            // Only looks the link up. Opening the page twice, or a mail program fetching it in
            // advance, does not use it up; the POST below does.
            if (s.resetLinkValid(token)) {
                answer.html = pages::resetForm(token, {});
            } else {
                answer.status = 410;
                answer.html =
                    pages::message("Link not valid", "This link has expired or was already used.");
            }
            return answer;
        });
    });
    m_http.route(
        "POST", "/auth/reset",
        [this, &s](const Request& q, Response& r) {
            guardedPage(m_database, m_outageLog, r, [&] {
                const std::string token = q.param("token");
                bool gone = false;
                // A refusal has two meanings, told apart by gone: either the link is finished, or
                // only the password was turned down. In the second case the form comes back with
                // the same token, which still works.
                const auto refusal = s.resetPassword(token, q.param("password"), gone);
                BrowserAnswer answer;
                if (!refusal) {
                    answer.html = pages::message(
                        "Password changed",
                        "Your new password is set. Sign in with it in Corvena Studio.");
                } else if (gone) {
                    answer.status = 410;
                    answer.html = pages::message("Link not valid", *refusal);
                } else {
                    answer.status = 400;
                    answer.html = pages::resetForm(token, *refusal);
                }
                return answer;
            });
        },
        http::HttpServer::Runs::OnHeavyWorker);
    // Takes no lease and asks no service, so it shows that HTTP answers and says nothing about the
    // database.
    m_http.route("GET", "/healthz",
                 [](const Request&, Response& r) { r.setContent("ok\n", "text/plain"); });

    // Fills only empty bodies; the JSON or page that a handler gave its own error answer passes
    // unchanged.
    m_http.setErrorBody([](Response& r) {
        if (r.body.empty()) {
            r.setHeader("Cache-Control", "no-store");
            r.setContent(AccountService::error(r.status, statusText(r.status)).body.dump(),
                         "application/json");
        }
    });
    // Catches what gets past guarded and guardedPage, such as an exception thrown while the lease
    // is being taken.
    m_http.setExceptionHandler([](Response& r) {
        sendJson(r, AccountService::error(500, "Something went wrong on the server."));
    });
    // One line per request, without query or body: those carry tokens, states and passwords.
    m_http.setLogger([](const Request& q, const Response& r) {
        qCInfo(httpLog).noquote() << QString::fromStdString(q.method)
                                  << QString::fromStdString(q.path) << r.status;
    });
}

} // namespace corvena::server
