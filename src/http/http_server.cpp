#include "http_server.h"

#include "worker_pool.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <cstdio>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

namespace corvena::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

class Session;

struct IdleConnection {
    std::weak_ptr<Session> session;
    bool closing = false;
};
using IdleList = std::list<IdleConnection>;

struct Route {
    std::string method;
    std::string literal; // set when the pattern has no regular-expression syntax
    std::optional<std::regex> pattern;
    HttpServer::Handler handler;
    HttpServer::Runs runs = HttpServer::Runs::OnWorker;
};

bool isLiteral(const std::string& pattern) {
    return pattern.find_first_of("()[]{}|*+?.\\^$") == std::string::npos;
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

} // namespace

struct HttpServer::State {
    explicit State(ServerLimits l)
        : limits(l) {
        // One io_context per thread: a shared one serialises every connection on its locks.
        const int threads = std::max(1, limits.ioThreads);
        const int contexts = std::clamp(limits.ioContexts, 1, threads);
        for (int i = 0; i < contexts; ++i)
            ios.push_back(std::make_unique<asio::io_context>(threads / contexts));
    }

    ServerLimits limits;
    std::vector<Route> routes;
    ErrorBody errorBody;
    Logger logger;
    std::function<void(Response&)> exceptionHandler;

    // Before the io_context: the connections it still holds release their counts when it goes.
    std::mutex countsMutex;
    std::size_t connections = 0;
    std::map<std::string, std::size_t> perAddress;
    // Kept-alive connections waiting for their next request, longest idle first: the first to
    // go when the cap is reached.
    IdleList idle;

    std::vector<std::unique_ptr<asio::io_context>> ios;
    std::size_t nextIo = 0;
    std::optional<tcp::acceptor> acceptor;
    std::optional<asio::steady_timer> acceptRetry;
    std::unique_ptr<WorkerPool> workers;
    std::unique_ptr<WorkerPool> heavyWorkers;
    std::atomic<bool> serving{false};
    std::atomic<bool> stopping{false};

    void accept();
    bool admit(const std::string& address);
    void release(const std::string& address);
    bool crowded();
    IdleList::iterator markIdle(std::weak_ptr<Session> session);
    void unmarkIdle(IdleList::iterator at);
    // Closes the longest-idle kept-alive connection; false when none is idle.
    bool evictIdle();
};

namespace {

// One connection: reads a head within its deadline, checks its framing and size, reads the
// body, hands the request to a worker and writes the answer, then waits for the next one.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(HttpServer::State& state, tcp::socket socket, std::string address, bool admitted)
        : m_state(state)
        , m_stream(std::move(socket))
        , m_headDue(m_stream.get_executor())
        , m_address(std::move(address))
        , m_admitted(admitted) {}

    ~Session() {
        leaveIdle();
        if (m_admitted)
            m_state.release(m_address);
    }

    // From another thread: the cap is reached and this connection idles longest.
    void evict() {
        asio::post(m_stream.get_executor(), [self = shared_from_this()] {
            if (self->m_idling)
                self->close();
        });
    }

    void start() {
        if (!m_admitted) {
            refuse(503);
            return;
        }
        waitForRequest();
    }

private:
    using Parser = bhttp::request_parser<bhttp::string_body>;

    const ServerLimits& limits() const { return m_state.limits; }

    // The first request's head is due within the head deadline from the accept; a kept-alive
    // connection may idle first, then its head is due within the deadline from its first byte.
    void waitForRequest() {
        if (m_state.stopping)
            return close();
        if (m_buffer.size() > 0 || m_first)
            return readHead();
        m_stream.expires_after(limits().idleTimeout);
        m_idling = true;
        m_idleAt = m_state.markIdle(weak_from_this());
        m_stream.async_read_some(m_buffer.prepare(4096),
                                 [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                     self->leaveIdle();
                                     if (ec || n == 0)
                                         return self->close();
                                     self->m_buffer.commit(n);
                                     self->readHead();
                                 });
    }

    void leaveIdle() {
        if (!m_idling)
            return;
        m_idling = false;
        m_state.unmarkIdle(m_idleAt);
    }

    void readHead() {
        m_parser.emplace();
        m_parser->header_limit(std::uint32_t(limits().maxHeadBytes));
        m_parser->body_limit(limits().maxBodyBytes);
        // A timer of its own rather than the stream's expiry, which closes the socket itself:
        // a head that started but did not finish in time is answered 408 before the close.
        m_stream.expires_never();
        m_headPending = true;
        m_headLate = false;
        m_isHead = false;
        const unsigned head = ++m_headCount;
        m_headDue.expires_after(m_state.crowded() ? limits().crowdedHeadDeadline
                                                  : limits().headDeadline);
        m_headDue.async_wait([self = shared_from_this(), head](beast::error_code ec) {
            if (ec || !self->m_headPending || head != self->m_headCount)
                return;
            self->m_headLate = true;
            beast::error_code ignored;
            self->m_stream.socket().cancel(ignored);
        });
        bhttp::async_read_header(m_stream, m_buffer, *m_parser,
                                 [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                     self->m_headPending = false;
                                     self->m_headDue.cancel();
                                     self->onHead(ec);
                                 });
    }

    void onHead(beast::error_code ec) {
        // Past the head deadline: 408 when some of a head came, else a silent close (a
        // connection opened ahead of use and never used).
        if (ec == asio::error::operation_aborted && m_headLate) {
            if (m_buffer.size() > 0 || m_parser->got_some())
                return refuse(408);
            return close();
        }
        if (ec == bhttp::error::end_of_stream || ec == asio::error::operation_aborted)
            return close();
        if (ec == bhttp::error::header_limit)
            return refuse(431);
        if (ec == bhttp::error::body_limit) // a Content-Length past the limit
            return refuse(413);
        if (ec)
            return refuse(400);
        const auto& head = m_parser->get();
        m_isHead = head.method() == bhttp::verb::head;
        std::size_t count = 0;
        int hosts = 0;
        int contentLengths = 0;
        int transferEncodings = 0;
        bool chunkedOnly = true;
        for (const auto& field : head) {
            ++count;
            if (field.name() == bhttp::field::host)
                ++hosts;
            if (field.name() == bhttp::field::content_length)
                ++contentLengths;
            if (field.name() == bhttp::field::transfer_encoding) {
                ++transferEncodings;
                if (!beast::iequals(trimmed(field.value()), "chunked"))
                    chunkedOnly = false;
            }
        }
        if (count > limits().maxHeaderCount)
            return refuse(431);
        // Framing two readers could take differently (a proxy and this server) is refused: one
        // Content-Length at most, Transfer-Encoding only as one plain "chunked", never both.
        if (contentLengths > 1 || transferEncodings > 1 || !chunkedOnly ||
            (contentLengths > 0 && transferEncodings > 0))
            return refuse(400);
        // HTTP/1.1 names its host once; two could be read differently by a proxy and by us.
        if (hosts > 1 || (hosts == 0 && head.version() >= 11))
            return refuse(400);
        if (const auto length = m_parser->content_length();
            length && *length > limits().maxBodyBytes)
            return refuse(413);
        if (m_parser->is_done())
            return dispatch();
        if (beast::iequals(head[bhttp::field::expect], "100-continue")) {
            auto continued = std::make_shared<std::string>("HTTP/1.1 100 Continue\r\n\r\n");
            m_stream.expires_after(limits().writeDeadline);
            asio::async_write(
                m_stream, asio::buffer(*continued),
                [self = shared_from_this(), continued](beast::error_code e, std::size_t) {
                    if (e)
                        return self->close();
                    self->readBody();
                });
            return;
        }
        readBody();
    }

    void readBody() {
        m_stream.expires_after(limits().bodyDeadline);
        bhttp::async_read(m_stream, m_buffer, *m_parser,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec == beast::error::timeout)
                                  return self->close();
                              if (ec == bhttp::error::body_limit)
                                  return self->refuse(413);
                              if (ec == asio::error::operation_aborted)
                                  return self->close();
                              if (ec)
                                  return self->refuse(400);
                              self->dispatch();
                          });
    }

    void dispatch() {
        auto message = m_parser->release();
        m_parser.reset();
        auto request = std::make_shared<Request>();
        request->method = std::string(message.method_string());
        request->target = std::string(message.target());
        const auto question = request->target.find('?');
        request->path = request->target.substr(0, question);
        if (question != std::string::npos)
            request->params = parseQuery(std::string_view(request->target).substr(question + 1));
        request->headers.reserve(16);
        for (const auto& field : message)
            request->headers.emplace_back(std::string(field.name_string()),
                                          std::string(field.value()));
        request->body = std::move(message.body());
        request->remoteAddress = m_address;
        if (request->header("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) {
            auto form = parseQuery(request->body);
            request->params.insert(request->params.end(), form.begin(), form.end());
        }
        m_version = message.version();
        m_keepAlive = message.keep_alive();

        const Route* route = nullptr;
        std::string allow;
        for (const auto& candidate : m_state.routes) {
            std::smatch match;
            const bool matched = candidate.pattern
                                     ? std::regex_match(request->path, match, *candidate.pattern)
                                     : request->path == candidate.literal;
            if (!matched)
                continue;
            // HEAD is the GET without its body.
            const bool takes = candidate.method == request->method || candidate.method == "*" ||
                               (m_isHead && candidate.method == "GET");
            if (takes && !route) {
                route = &candidate;
                request->matches.clear();
                if (candidate.pattern)
                    for (const auto& group : match)
                        request->matches.push_back(group.str());
                else
                    request->matches.push_back(request->path);
            }
            if (candidate.method != "*" && allow.find(candidate.method) == std::string::npos)
                allow += (allow.empty() ? "" : ", ") + candidate.method +
                         (candidate.method == "GET" ? ", HEAD" : "");
        }
        if (!route) {
            Response response;
            response.status = allow.empty() ? 404 : 405;
            if (!allow.empty())
                response.setHeader("Allow", allow);
            if (m_state.errorBody)
                m_state.errorBody(response);
            if (m_state.logger)
                m_state.logger(*request, response);
            return write(std::move(response));
        }

        m_stream.expires_never();
        auto self = shared_from_this();
        auto job = [self, request, route] {
            Response response;
            try {
                route->handler(*request, response);
            } catch (...) {
                response = Response{};
                response.status = 500;
                if (self->m_state.exceptionHandler)
                    self->m_state.exceptionHandler(response);
            }
            if (self->m_state.logger)
                self->m_state.logger(*request, response);
            return response;
        };
        const bool heavy = route->runs == HttpServer::Runs::OnHeavyWorker && m_state.heavyWorkers;
        WorkerPool* pool = heavy ? m_state.heavyWorkers.get() : m_state.workers.get();
        if (!pool || route->runs == HttpServer::Runs::OnConnectionThread) {
            Response response = job();
            // A stream blocks while it waits for its pieces: only on a worker. HEAD sends none.
            if (response.stream && !m_isHead) {
                response = Response{};
                response.status = 500;
            }
            write(std::move(response));
            return;
        }
        const bool queued = pool->tryPost([self, job = std::move(job)] {
            Response response = job();
            if (response.stream && !self->m_isHead)
                self->streamFromWorker(std::move(response));
            else
                self->writeFromWorker(std::move(response));
        });
        if (!queued) {
            const int status = heavy ? limits().heavyBusyStatus : 503;
            if (m_state.logger) {
                Response response;
                response.status = status;
                m_state.logger(*request, response);
            }
            refuse(status);
        }
    }

    // An answer the server makes itself; the connection closes after it.
    void refuse(int status) {
        Response response;
        response.status = status;
        response.close = true;
        if (status == 503 || status == 429)
            response.setHeader("Retry-After", std::to_string(limits().retryAfterSeconds));
        if (m_state.errorBody)
            m_state.errorBody(response);
        write(std::move(response));
    }

    // The answer as it goes on the wire, with its framing; decides whether the connection stays.
    // A streamed answer gets its head only: with its length, chunked, or closed after it.
    // An answer to HEAD has the same head without the body (a stream's length when it has one,
    // neither length nor chunking when it has none), and no body follows.
    std::shared_ptr<std::string> serialise(Response& response, bool& keepAlive) const {
        const bool streamed = bool(response.stream);
        const bool chunked = streamed && !response.streamLength && m_version != 10 && !m_isHead;
        keepAlive = m_keepAlive && !response.close && !m_state.stopping &&
                    !(streamed && !response.streamLength && !chunked && !m_isHead);
        auto text = std::make_shared<std::string>();
        text->reserve(256 + response.body.size());
        *text += m_version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
        *text += std::to_string(response.status);
        *text += ' ';
        *text += bhttp::obsolete_reason(bhttp::int_to_status(unsigned(response.status)));
        *text += "\r\n";
        for (const auto& [name, value] : response.headers) {
            // Names and values come from handlers; a line break would start a header of its own.
            if (name.find_first_of("\r\n:") != std::string::npos ||
                value.find_first_of("\r\n") != std::string::npos)
                continue;
            *text += name;
            *text += ": ";
            *text += value;
            *text += "\r\n";
        }
        if (chunked) {
            *text += "Transfer-Encoding: chunked\r\n";
        } else if (!streamed || response.streamLength) {
            *text += "Content-Length: ";
            *text += std::to_string(streamed ? *response.streamLength : response.body.size());
            *text += "\r\n";
        }
        if (!keepAlive)
            *text += "Connection: close\r\n";
        else if (m_version == 10)
            *text += "Connection: keep-alive\r\n";
        *text += "\r\n";
        if (!streamed && !m_isHead)
            *text += response.body;
        return text;
    }

    // Writes all of data from a worker, waiting for the socket up to the write deadline;
    // false when the client has gone or does not read.
    bool sendAll(std::string_view data) {
        const int fd = m_stream.socket().native_handle();
        const auto deadline = std::chrono::steady_clock::now() + limits().writeDeadline;
        while (!data.empty()) {
            const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                data.remove_prefix(std::size_t(n));
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd ready{fd, POLLOUT, 0};
            ::poll(&ready, 1, int(std::min<long long>(left.count(), 1000)));
        }
        return true;
    }

    // Whether the client has closed its side or the connection broke.
    bool peerGone() {
        pollfd ready{m_stream.socket().native_handle(), POLLRDHUP, 0};
        return ::poll(&ready, 1, 0) > 0 && (ready.revents & (POLLRDHUP | POLLHUP | POLLERR));
    }

    // On a worker, like writeFromWorker: the head, then each piece of the stream as it comes,
    // as a chunk when there is no length. The connection goes back to its thread afterwards,
    // kept alive only when the stream ended whole.
    void streamFromWorker(Response response) {
        bool keepAlive = true;
        const bool chunked = !response.streamLength && m_version != 10;
        auto head = serialise(response, keepAlive);
        bool whole = sendAll(*head);
        std::uint64_t sent = 0;
        std::string piece;
        while (whole) {
            if (m_state.stopping || peerGone()) {
                whole = false;
                break;
            }
            piece.clear();
            bool more = false;
            try {
                more = response.stream(piece);
            } catch (...) {
                // Too late for an error status: the client sees the body cut short.
                whole = false;
                break;
            }
            if (!piece.empty()) {
                sent += piece.size();
                if (chunked) {
                    char size[32];
                    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
                    piece.insert(0, size);
                    piece += "\r\n";
                }
                whole = sendAll(piece);
            }
            if (!more)
                break;
        }
        if (whole && chunked)
            whole = sendAll("0\r\n\r\n");
        if (response.streamLength && sent != *response.streamLength)
            whole = false;
        asio::post(m_stream.get_executor(), [self = shared_from_this(), whole, keepAlive] {
            if (!whole)
                return self->close();
            if (!keepAlive)
                return self->linger();
            self->afterWrite(true);
        });
    }

    void write(Response response) {
        bool keepAlive = true;
        auto text = serialise(response, keepAlive);
        writeFrom(std::move(text), 0, keepAlive);
    }

    // On a worker, while the connection has no operation pending (its timer was stopped before
    // the hand-over): most answers fit the socket's buffer and leave at once, without waiting for
    // the connection's thread to wake. The rest, and the next read, go back to that thread: the
    // stream and its timer are used by one thread at a time.
    void writeFromWorker(Response response) {
        bool keepAlive = true;
        auto text = serialise(response, keepAlive);
        std::size_t sent = 0;
        while (sent < text->size()) {
            const ssize_t n = ::send(m_stream.socket().native_handle(), text->data() + sent,
                                     text->size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0)
                break;
            sent += std::size_t(n);
        }
        asio::post(m_stream.get_executor(), [self = shared_from_this(), text, sent, keepAlive] {
            self->writeFrom(text, sent, keepAlive);
        });
    }

    void writeFrom(std::shared_ptr<std::string> text, std::size_t sent, bool keepAlive) {
        if (sent >= text->size())
            return afterWrite(keepAlive);
        m_stream.expires_after(limits().writeDeadline);
        asio::async_write(
            m_stream, asio::buffer(text->data() + sent, text->size() - sent),
            [self = shared_from_this(), text, keepAlive](beast::error_code ec, std::size_t) {
                if (ec)
                    return self->close();
                self->afterWrite(keepAlive);
            });
    }

    void afterWrite(bool keepAlive) {
        if (!keepAlive)
            return linger();
        m_first = false;
        waitForRequest();
    }

    // After a refusal the client may still be sending: stop writing, read and drop what comes
    // for a moment, so closing does not reset the connection before the client reads the answer.
    void linger() {
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        m_stream.expires_after(std::chrono::milliseconds(500));
        m_drain.resize(16 * 1024);
        drainOnce();
    }

    void drainOnce() {
        m_stream.async_read_some(asio::buffer(m_drain),
                                 [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                     self->m_drained += n;
                                     if (ec || self->m_drained > 1024 * 1024)
                                         return self->close();
                                     self->drainOnce();
                                 });
    }

    void close() {
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        m_stream.socket().close(ignored);
    }

    HttpServer::State& m_state;
    beast::tcp_stream m_stream;
    // The head deadline; m_headCount tells a stale expiry from the current head's.
    asio::steady_timer m_headDue;
    unsigned m_headCount = 0;
    bool m_headPending = false;
    bool m_headLate = false;
    // The request being answered is a HEAD: its answer goes without a body.
    bool m_isHead = false;
    bool m_idling = false;
    IdleList::iterator m_idleAt;
    beast::flat_buffer m_buffer{64 * 1024 + 16 * 1024};
    std::optional<Parser> m_parser;
    std::string m_address;
    bool m_admitted;
    bool m_first = true;
    unsigned m_version = 11;
    bool m_keepAlive = true;
    std::vector<char> m_drain;
    std::size_t m_drained = 0;
};

} // namespace

bool HttpServer::State::admit(const std::string& address) {
    std::unique_lock lock(countsMutex);
    const bool capped = std::find(limits.uncappedAddresses.begin(), limits.uncappedAddresses.end(),
                                  address) == limits.uncappedAddresses.end();
    auto& mine = perAddress[address];
    bool full = connections >= limits.maxConnections;
    if (!(capped && mine >= limits.maxConnectionsPerAddress) && full) {
        // An idle kept-alive connection makes room: it is closed soon, its count released then.
        lock.unlock();
        const bool evicted = evictIdle();
        lock.lock();
        full = !evicted;
    }
    auto& counted = perAddress[address];
    if (full || (capped && counted >= limits.maxConnectionsPerAddress)) {
        if (counted == 0)
            perAddress.erase(address);
        return false;
    }
    ++connections;
    ++counted;
    return true;
}

bool HttpServer::State::crowded() {
    std::lock_guard lock(countsMutex);
    return double(connections) > limits.crowdedShare * double(limits.maxConnections);
}

IdleList::iterator HttpServer::State::markIdle(std::weak_ptr<Session> session) {
    std::lock_guard lock(countsMutex);
    return idle.insert(idle.end(), IdleConnection{std::move(session), false});
}

void HttpServer::State::unmarkIdle(IdleList::iterator at) {
    std::lock_guard lock(countsMutex);
    idle.erase(at);
}

bool HttpServer::State::evictIdle() {
    std::shared_ptr<Session> oldest;
    {
        std::lock_guard lock(countsMutex);
        // The entry stays until its connection leaves it; one already closing is passed over.
        for (auto& entry : idle) {
            if (entry.closing)
                continue;
            oldest = entry.session.lock();
            if (oldest) {
                entry.closing = true;
                break;
            }
        }
    }
    if (!oldest)
        return false;
    oldest->evict();
    return true;
}

void HttpServer::State::release(const std::string& address) {
    std::lock_guard lock(countsMutex);
    --connections;
    const auto it = perAddress.find(address);
    if (it != perAddress.end() && --it->second == 0)
        perAddress.erase(it);
}

void HttpServer::State::accept() {
    auto& target = *ios[nextIo++ % ios.size()];
    acceptor->async_accept(asio::make_strand(target), [this](beast::error_code ec,
                                                             tcp::socket socket) {
        if (ec == asio::error::operation_aborted || stopping)
            return;
        if (ec) {
            // Out of descriptors, most likely: try again shortly rather than spin.
            acceptRetry->expires_after(std::chrono::milliseconds(50));
            acceptRetry->async_wait([this](beast::error_code e) {
                if (!e)
                    accept();
            });
            return;
        }
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        const auto endpoint = socket.remote_endpoint(ignored);
        auto ip = endpoint.address();
        if (ip.is_v6() && ip.to_v6().is_v4_mapped())
            ip = asio::ip::make_address_v4(asio::ip::v4_mapped, ip.to_v6());
        std::string address = ip.to_string();
        const bool admitted = admit(address);
        std::make_shared<Session>(*this, std::move(socket), std::move(address), admitted)->start();
        accept();
    });
}

HttpServer::HttpServer(ServerLimits limits)
    : m_state(std::make_shared<State>(limits)) {}

HttpServer::~HttpServer() {
    stop();
}

void HttpServer::route(const std::string& method, const std::string& pathPattern, Handler handler,
                       Runs runs) {
    Route route;
    route.runs = runs;
    route.method = method;
    if (isLiteral(pathPattern))
        route.literal = pathPattern;
    else
        route.pattern.emplace(pathPattern);
    route.handler = std::move(handler);
    m_state->routes.push_back(std::move(route));
}

void HttpServer::setErrorBody(ErrorBody errorBody) {
    m_state->errorBody = std::move(errorBody);
}

void HttpServer::setLogger(Logger logger) {
    m_state->logger = std::move(logger);
}

void HttpServer::setExceptionHandler(std::function<void(Response&)> handler) {
    m_state->exceptionHandler = std::move(handler);
}

int HttpServer::bind(const std::string& host, int port) {
    auto& s = *m_state;
    beast::error_code ec;
    const auto address = asio::ip::make_address(host, ec);
    if (ec)
        return -1;
    const tcp::endpoint endpoint(address, std::uint16_t(port));
    s.acceptor.emplace(*s.ios.front());
    s.acceptor->open(endpoint.protocol(), ec);
    if (ec)
        return -1;
    s.acceptor->set_option(asio::socket_base::reuse_address(true), ec);
    if (address.is_v6() && address.to_v6().is_unspecified())
        s.acceptor->set_option(asio::ip::v6_only(false), ec);
    s.acceptor->bind(endpoint, ec);
    if (!ec)
        s.acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        s.acceptor.reset();
        return -1;
    }
    return s.acceptor->local_endpoint().port();
}

bool HttpServer::serve() {
    auto& s = *m_state;
    if (!s.acceptor || s.stopping)
        return false;
    if (s.limits.workers > 0)
        s.workers = std::make_unique<WorkerPool>(s.limits.workers, s.limits.queueLength);
    if (s.limits.heavyWorkers > 0)
        s.heavyWorkers = std::make_unique<WorkerPool>(
            s.limits.heavyWorkers, s.limits.heavyQueueLength, s.limits.heavyNiceness);
    s.acceptRetry.emplace(*s.ios.front());
    s.accept();
    s.serving = true;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> busy;
    for (auto& io : s.ios)
        busy.push_back(asio::make_work_guard(*io));
    std::vector<std::thread> threads;
    for (int i = 1; i < std::max(1, s.limits.ioThreads); ++i)
        threads.emplace_back([&s, i] { s.ios[std::size_t(i) % s.ios.size()]->run(); });
    s.ios.front()->run();
    for (auto& thread : threads)
        thread.join();
    // Requests already running finish; their answers go nowhere.
    if (s.workers)
        s.workers->stop();
    if (s.heavyWorkers)
        s.heavyWorkers->stop();
    s.serving = false;
    return true;
}

void HttpServer::stop() {
    auto& s = *m_state;
    if (s.stopping.exchange(true))
        return;
    for (auto& io : s.ios)
        io->stop();
}

bool HttpServer::isServing() const {
    return m_state->serving;
}

const ServerLimits& HttpServer::limits() const {
    return m_state->limits;
}

} // namespace corvena::http
