#pragma once

#include "http_message.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvena::http {

// What one client may hold or send. Every request is bounded whatever its framing: a head past
// maxHeadBytes or maxHeaderCount answers 431, a body past maxBodyBytes 413, and the connection is
// closed. Connections past either cap, and requests while the queue is full, answer 503 with
// Retry-After.
struct ServerLimits {
    std::size_t maxHeadBytes = 16 * 1024;
    std::size_t maxHeaderCount = 100;
    std::size_t maxBodyBytes = 64 * 1024;
    // From the accept (or a kept-alive connection's first byte) to the end of the head, and for
    // the body after it. Past `crowdedShare` of maxConnections a head gets only the short
    // deadline, so slow senders cannot hold the house.
    std::chrono::milliseconds headDeadline{10'000};
    std::chrono::milliseconds crowdedHeadDeadline{2'000};
    double crowdedShare = 0.75;
    std::chrono::milliseconds bodyDeadline{10'000};
    std::chrono::milliseconds writeDeadline{10'000};
    // A kept-alive connection waiting for its next request (it holds no worker meanwhile).
    std::chrono::milliseconds idleTimeout{5'000};
    // An idle connection costs a few KiB (its socket and read buffer); when the cap is reached,
    // the longest-idle kept-alive connection is closed to make room.
    std::size_t maxConnections = 16384;
    std::size_t maxConnectionsPerAddress = 128;
    // Peers the per-address cap does not apply to (a load balancer carries many clients).
    std::vector<std::string> uncappedAddresses;
    // Requests keep their connection's order; each runs on one of `workers` threads, and at most
    // `queueLength` wait for one.
    int workers = 32;
    std::size_t queueLength = 1024;
    // Routes that run long CPU work (a password hash) have a pool and queue of their own, so the
    // other routes never wait behind them; a full heavy queue answers heavyBusyStatus with
    // Retry-After. 0 heavy workers: heavy routes run on the workers above.
    int heavyWorkers = 0;
    std::size_t heavyQueueLength = 64;
    int heavyBusyStatus = 429;
    // The heavy workers' CPU priority below the others (nice): under a flood of hashes a light
    // request still finds a core at once.
    int heavyNiceness = 10;
    // Threads that read, write and run the quick handlers, over ioContexts event loops: a loop
    // shared by several threads keeps serving while one of them waits in a handler.
    int ioThreads = 8;
    int ioContexts = 4;
    int retryAfterSeconds = 1;
};

// An HTTP/1.1 server on Boost.Beast: a few threads read and write every connection
// asynchronously, handlers run on a pool of workers where blocking code is plain code. Routes
// match the whole path (a regular expression); a path without a route answers 404, a method a
// route does not take 405 with Allow. HEAD runs the GET route and sends its head alone (with the
// body's Content-Length); every answer to HEAD goes without a body. An HTTP/1.1 request without
// exactly one Host, or an HTTP/1.0 one with several, answers 400. Pipelined requests are answered
// in order.
class HttpServer {
public:
    using Handler = std::function<void(const Request&, Response&)>;
    // Where a route's handler runs: on the connection's own thread (quick work: a lookup), on
    // a worker (blocking work: the database), where a full queue answers 503, or on a heavy
    // worker (a password hash), where a full queue answers ServerLimits::heavyBusyStatus.
    enum class Runs { OnConnectionThread, OnWorker, OnHeavyWorker };
    // Fills the body of an answer the server makes itself (404, 405, 413, 431, 400, 503).
    using ErrorBody = std::function<void(Response&)>;
    using Logger = std::function<void(const Request&, const Response&)>;

    explicit HttpServer(ServerLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Routes are set before serve(). The method "*" takes every method no earlier route took.
    void route(const std::string& method, const std::string& pathPattern, Handler handler,
               Runs runs = Runs::OnWorker);
    void setErrorBody(ErrorBody errorBody);
    void setLogger(Logger logger);
    // A handler that throws answers 500 through this (the default: an empty 500).
    void setExceptionHandler(std::function<void(Response&)> handler);

    // Binds host:port (0 picks one) and listens; answers the port, or -1. "::" also takes IPv4.
    int bind(const std::string& host, int port);
    // Serves until stop(); answers false when nothing was bound.
    bool serve();
    // From any thread; serve() returns once the connections are closed.
    void stop();
    bool isServing() const;

    const ServerLimits& limits() const;

    struct State; // the connections' shared state, inside the source file

private:
    std::shared_ptr<State> m_state;
};

} // namespace corvena::http
