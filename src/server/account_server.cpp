#include "account_server.h"

#include "pages.h"

#include <QElapsedTimer>
#include <QLoggingCategory>

#include <sys/socket.h>

namespace corvena::server {

namespace {

Q_LOGGING_CATEGORY(httpLog, "corvena.accountd.http")

constexpr std::size_t maxBodyBytes = 64 * 1024;

DatabaseSettings databaseSettings(const ServerConfig& config) {
    DatabaseSettings settings;
    settings.location = config.database;
    settings.busyTimeoutMs = config.databaseBusyTimeoutMs;
    return settings;
}

void sendJson(httplib::Response& response, const ApiAnswer& answer) {
    response.status = answer.status;
    response.set_header("Cache-Control", "no-store");
    response.set_content(answer.body.dump(), "application/json");
}

void sendPage(httplib::Response& response, const BrowserAnswer& answer) {
    response.status = answer.status;
    response.set_header("Cache-Control", "no-store");
    response.set_header("Content-Security-Policy", pages::contentSecurityPolicy);
    response.set_header("Referrer-Policy", "no-referrer");
    response.set_header("X-Content-Type-Options", "nosniff");
    if (!answer.setCookie.empty())
        response.set_header("Set-Cookie", answer.setCookie);
    if (!answer.location.empty())
        response.set_header("Location", answer.location);
    response.set_content(answer.html, "text/html; charset=utf-8");
}

// Runs one JSON handler; refusals, an unusable database and surprises all answer in JSON.
template <typename Handler> void guarded(httplib::Response& response, Handler&& handler) {
    try {
        sendJson(response, handler());
    } catch (const BadRequest& e) {
        sendJson(response, AccountService::error(400, e.what()));
    } catch (const DatabaseUnavailable& e) {
        qCWarning(httpLog) << "database unavailable:" << e.what();
        sendJson(response, AccountService::error(
                               503, "The account service is unavailable. Try again later."));
    } catch (const std::exception& e) {
        qCWarning(httpLog) << "request failed:" << e.what();
        sendJson(response, AccountService::error(500, "Something went wrong on the server."));
    }
}

template <typename Handler> void guardedPage(httplib::Response& response, Handler&& handler) {
    try {
        sendPage(response, handler());
    } catch (const std::exception& e) {
        qCWarning(httpLog) << "page failed:" << e.what();
        BrowserAnswer answer;
        answer.status = 503;
        answer.html = pages::message("Something went wrong",
                                     "The account service is unavailable. Try again later.");
        sendPage(response, answer);
    }
}

std::string statusText(int status) {
    switch (status) {
    case 413:
        return "The request is too large.";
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

AccountServer::AccountServer(const ServerConfig& config, const ServerClock& clock)
    : m_config(config)
    , m_publicUrl(config.publicUrl)
    , m_database(databaseSettings(config))
    , m_store(m_database)
    , m_hasher(config.hashCost, config.hashConcurrency)
    , m_policy(config.passwordDictionary.toStdString())
    , m_mailer(config.mail)
    , m_accounts(m_store, m_hasher, m_policy, m_mailer, clock, config.publicUrl)
    , m_oauth(m_store, m_accounts, clock, config.github, config.google, config.publicUrl) {
    m_database.migrate();
    const int threads = config.threads;
    m_http.new_task_queue = [threads] { return new httplib::ThreadPool(std::size_t(threads)); };
    m_http.set_payload_max_length(maxBodyBytes);
    m_http.set_keep_alive_timeout(config.keepAliveSeconds);
    // The library closes a connection after 5 requests by default; clients would reconnect often.
    m_http.set_keep_alive_max_count(1000);
    // Headers and body go out in two writes; Nagle would hold the body for the peer's delayed ACK.
    m_http.set_tcp_nodelay(true);
    // The library listens with a backlog of 5, too short for a burst of new connections: keep the
    // socket to listen again with a longer one once it is bound.
    m_http.set_socket_options([this](socket_t socket) {
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        m_listenSocket = socket;
    });
    m_http.set_read_timeout(10);
    m_http.set_write_timeout(10);
    routes();
}

AccountServer::~AccountServer() {
    stop();
    m_accounts.drainBackground();
}

int AccountServer::bind() {
    const std::string host = m_config.host.toStdString();
    const int port = m_config.port == 0
                         ? m_http.bind_to_any_port(host)
                         : (m_http.bind_to_port(host, m_config.port) ? m_config.port : -1);
    if (port > 0 && m_listenSocket != socket_t(-1))
        ::listen(m_listenSocket, SOMAXCONN);
    if (port > 0 && m_config.port == 0 && m_publicUrl.endsWith(QLatin1String(":0"))) {
        m_publicUrl.chop(1);
        m_publicUrl += QString::number(port);
        m_accounts.setPublicUrl(m_publicUrl);
        m_oauth.setPublicUrl(m_publicUrl);
    }
    return port;
}

bool AccountServer::isServing() const {
    return m_http.is_running();
}

bool AccountServer::serve() {
    return m_http.listen_after_bind();
}

void AccountServer::stop() {
    m_http.stop();
}

std::string AccountServer::clientAddress(const httplib::Request& request) const {
    if (m_config.trustedProxies.contains(QString::fromStdString(request.remote_addr)) &&
        request.has_header("X-Forwarded-For")) {
        // The last hop is the one the trusted proxy itself saw.
        std::string forwarded = request.get_header_value("X-Forwarded-For");
        const auto comma = forwarded.rfind(',');
        if (comma != std::string::npos)
            forwarded = forwarded.substr(comma + 1);
        const auto first = forwarded.find_first_not_of(' ');
        if (first != std::string::npos)
            return forwarded.substr(first, forwarded.find_last_not_of(' ') - first + 1);
    }
    return request.remote_addr;
}

RequestContext AccountServer::context(const httplib::Request& request) const {
    return RequestContext{clientAddress(request), request.get_header_value("Authorization")};
}

void AccountServer::routes() {
    using httplib::Request;
    using httplib::Response;
    auto& s = m_accounts;

    m_http.Post("/auth/login", [this, &s](const Request& q, Response& r) {
        guarded(r, [&] { return s.login(context(q), q.body); });
    });
    m_http.Post("/auth/register", [this, &s](const Request& q, Response& r) {
        guarded(r, [&] { return s.registerAccount(context(q), q.body); });
    });
    m_http.Get("/auth/me", [this, &s](const Request& q, Response& r) {
        guarded(r, [&] { return s.me(context(q)); });
    });
    m_http.Patch("/auth/profile", [this, &s](const Request& q, Response& r) {
        guarded(r, [&] { return s.updateProfile(context(q), q.body); });
    });
    m_http.Post("/auth/password", [this, &s](const Request& q, Response& r) {
        guarded(r, [&] { return s.changePassword(context(q), q.body); });
    });
    m_http.Post("/auth/verify/resend", [this, &s](const Request& q, Response& r) {
        guarded(r, [&] { return s.resendVerification(context(q)); });
    });
    m_http.Post("/auth/logout", [this, &s](const Request& q, Response& r) {
        guarded(r, [&] { return s.logout(context(q)); });
    });
    m_http.Post("/auth/delete", [this, &s](const Request& q, Response& r) {
        guarded(r, [&] { return s.deleteAccount(context(q)); });
    });
    m_http.Post("/auth/forgot", [this, &s](const Request& q, Response& r) {
        guarded(r, [&] { return s.forgotPassword(context(q), q.body); });
    });
    m_http.Get("/auth/oauth/exchange", [this](const Request& q, Response& r) {
        guarded(r, [&] { return m_oauth.exchange(q.get_param_value("state")); });
    });
    m_http.Get(
        R"(/auth/oauth/(github|google|[a-z]+)/start)", [this](const Request& q, Response& r) {
            guardedPage(r, [&] { return m_oauth.start(q.matches[1], q.get_param_value("state")); });
        });
    m_http.Get(R"(/auth/oauth/([a-z]+)/callback)", [this](const Request& q, Response& r) {
        guardedPage(r, [&] {
            std::map<std::string, std::string> query;
            for (const auto& [key, value] : q.params)
                query.emplace(key, value);
            return m_oauth.callback(q.matches[1], query, q.get_header_value("Cookie"));
        });
    });
    m_http.Get("/auth/verify", [&s](const Request& q, Response& r) {
        guardedPage(r, [&] {
            const auto [ok, text] = s.verifyEmail(q.get_param_value("token"));
            BrowserAnswer answer;
            answer.status = ok ? 200 : 410;
            answer.html = pages::message(ok ? "Email verified" : "Link not valid", text);
            return answer;
        });
    });
    m_http.Get("/auth/reset", [&s](const Request& q, Response& r) {
        guardedPage(r, [&] {
            const std::string token = q.get_param_value("token");
            BrowserAnswer answer;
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
    m_http.Post("/auth/reset", [&s](const Request& q, Response& r) {
        guardedPage(r, [&] {
            const std::string token = q.get_param_value("token");
            bool gone = false;
            const auto refusal = s.resetPassword(token, q.get_param_value("password"), gone);
            BrowserAnswer answer;
            if (!refusal) {
                answer.html =
                    pages::message("Password changed",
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
    });
    m_http.Get("/healthz",
               [](const Request&, Response& r) { r.set_content("ok\n", "text/plain"); });

    m_http.set_error_handler([](const Request&, Response& r) {
        if (r.body.empty())
            sendJson(r, AccountService::error(r.status, statusText(r.status)));
    });
    m_http.set_exception_handler([](const Request&, Response& r, std::exception_ptr) {
        sendJson(r, AccountService::error(500, "Something went wrong on the server."));
    });
    // One line per request, without query or body: those carry tokens, states and passwords.
    m_http.set_logger([](const Request& q, const Response& r) {
        qCInfo(httpLog).noquote() << QString::fromStdString(q.method)
                                  << QString::fromStdString(q.path) << r.status;
    });
}

} // namespace corvena::server
