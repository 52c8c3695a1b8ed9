// corvena::http::HttpServer in the test's process: the queue, routes and readers, over real
// sockets on 127.0.0.1 and [::1].
#include "http/http_server.h"

#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace corvena;

namespace {

// Sends one request on a connection of its own and answers what came back before the peer
// closed or went quiet.
QByteArray exchange(int port, const QByteArray& request, int quietMs = 1000, int family = AF_INET) {
    // Returns an empty array when the connect or the send fails, so a caller sees "nothing came
    // back" and not an error. The dual-stack test relies on this.
    const int fd = ::socket(family, SOCK_STREAM, 0);
    int connected = -1;
    if (family == AF_INET) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(std::uint16_t(port));
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    } else {
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        to.sin6_port = htons(std::uint16_t(port));
        inet_pton(AF_INET6, "::1", &to.sin6_addr);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    QByteArray received;
    // MSG_NOSIGNAL turns a write to a closed peer into a failed send; without it SIGPIPE could end
    // the whole test process.
    if (connected == 0 &&
        ::send(fd, request.constData(), std::size_t(request.size()), MSG_NOSIGNAL) > 0) {
        char chunk[4096];
        for (;;) {
            // The quiet time starts afresh with every wait, so it bounds a pause and not the whole
            // exchange. A handler that holds its answer longer than quietMs yields an empty result
            // here, and the socket is then closed on it.
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, quietMs) <= 0)
                break;
            // Zero is the peer's orderly close and a negative value an error; both end the reading
            // and keep what has arrived so far.
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            received.append(chunk, n);
        }
    }
    ::close(fd);
    return received;
}

// A kept-alive connection of the test's own.
class Connection {
public:
    // Connects without sending a byte, so a fresh object stands for a client that still owes its
    // first head.
    explicit Connection(int port)
        : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(std::uint16_t(port));
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        ::connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    ~Connection() { ::close(m_fd); }
    // A copy would close the same descriptor twice. With copying deleted there is no implicit move
    // either, so the tests that keep several in a vector hold them by unique_ptr.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Sends a request and answers what came until the line went quiet.
    QByteArray send(const QByteArray& request, int quietMs = 300) {
        ::send(m_fd, request.constData(), std::size_t(request.size()), MSG_NOSIGNAL);
        // The socket stays open after the answer, so on a kept-alive connection the end is
        // recognised by quietMs of silence, and each call takes at least that long.
        QByteArray received;
        char chunk[4096];
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, quietMs) <= 0)
                break;
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            received.append(chunk, n);
        }
        return received;
    }
    // Whether the server closed its side within a few seconds.
    bool closedByServer() {
        // poll reports both data and a close as readable; recv returning 0 tells the close apart.
        // Call it after send() has drained the last answer, since a leftover byte would be
        // consumed and give false.
        pollfd p{m_fd, POLLIN, 0};
        char byte;
        return ::poll(&p, 1, 5000) > 0 && ::recv(m_fd, &byte, 1, 0) == 0;
    }

private:
    int m_fd;
};

// A server on its own thread, stopped when the test ends.
class Running {
public:
    // Keeps a reference, so the server must outlive this object. The tests declare it after the
    // server and after the locks and flags their handlers capture; being destroyed first, it ends
    // the serving thread while those still exist.
    Running(http::HttpServer& server, const std::string& host = "127.0.0.1")
        : m_server(server) {
        // Port 0 lets the system pick a free port, and bind returns the one picked. Binding before
        // the thread starts means m_port is set before any client asks for it.
        m_port = server.bind(host, 0);
        m_thread = std::thread([this] { m_server.serve(); });
        // Holds the test back until the server reports that it is serving, so its first request
        // does not race the start.
        while (!m_server.isServing())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // stop() has to come before join(), which waits for serve() to return. The join cannot be left
    // out: destroying a std::thread that is still joinable terminates the process.
    ~Running() {
        m_server.stop();
        m_thread.join();
    }
    int port() const { return m_port; }

private:
    http::HttpServer& m_server;
    std::thread m_thread;
    int m_port = -1;
};

} // namespace

// Each test slot builds its own server, sets its routes and then starts it through Running, so no
// state passes from one test to the next. Qt Test finds the slots through the meta-object;
// headAndHost_data is not a test itself but supplies the rows headAndHost runs on.
class TestHttpServer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One worker busy and one request waiting: the next is answered 503 with Retry-After at once.
    void fullQueueAnswers503() {
        // One worker plus one queue place hold two requests, so the third is the first to be
        // refused.
        http::ServerLimits limits;
        limits.workers = 1;
        limits.queueLength = 1;
        limits.retryAfterSeconds = 3;
        http::HttpServer server(limits);
        std::mutex mutex;
        std::condition_variable released;
        bool open = false;
        int started = 0;
        server.route("GET", "/slow", [&](const http::Request&, http::Response& r) {
            std::unique_lock lock(mutex);
            ++started;
            // Waiting gives up the mutex, which lets the test read the count while the handler is
            // blocked. The predicate also lets a request that starts after the release pass
            // straight through, as the second one does.
            released.wait(lock, [&] { return open; });
            r.setContent("done", "text/plain");
        });
        Running running(server);

        QByteArray first, second;
        std::thread a([&] {
            // The long quiet time outlasts the checks below, because this answer comes only once
            // the handler is released. exchange blocks, hence the thread.
            first = exchange(running.port(),
                             "GET /slow HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 5000);
        });
        // The first request must be inside the handler before the second is sent; otherwise it
        // could still be in the queue and take the place meant for the second.
        QTRY_COMPARE(([&] {
                         std::lock_guard lock(mutex);
                         return started;
                     }()),
                     1);
        std::thread b([&] {
            second = exchange(running.port(),
                              "GET /slow HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 5000);
        });
        // A queued request does not raise the count, since the sole worker is blocked, so there is
        // nothing to poll for; a fixed pause gives it time to arrive.
        QTest::qWait(200);
        const QByteArray third = exchange(
            running.port(), "GET /slow HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 300);
        QVERIFY2(third.startsWith("HTTP/1.1 503 "), third.constData());
        QVERIFY(third.contains("\r\nRetry-After: 3\r\n"));
        QVERIFY(third.contains("\r\nConnection: close\r\n"));
        {
            // Changing the flag under the mutex keeps the handler from missing it between testing
            // the predicate and going to sleep.
            std::lock_guard lock(mutex);
            open = true;
        }
        released.notify_all();
        // The joins also make the byte arrays written by the two threads visible here, so they
        // must precede the checks.
        a.join();
        b.join();
        QVERIFY(first.startsWith("HTTP/1.1 200 "));
        QVERIFY(second.startsWith("HTTP/1.1 200 "));
    }

    // Covers captured path groups, decoding of query and form values, and the answer for a path
    // that exists under other methods.
    void routesQueriesAndForms() {
        http::HttpServer server;
        server.route(
            "GET", R"(/things/([a-z]+)/start)", [](const http::Request& q, http::Response& r) {
                r.setContent(q.matches.at(1) + "|" + q.param("state") + "|" + q.remoteAddress,
                             "text/plain");
            });
        // One lookup serves both sources: in the request below token comes from the query and
        // password from the form body.
        server.route("POST", "/form", [](const http::Request& q, http::Response& r) {
            r.setContent(q.param("password") + "|" + q.param("token"), "text/plain");
        });
        // The same path also matches the GET pattern above, so a PUT to it must be told the
        // methods of both routes, with HEAD coming along with GET.
        server.route("POST", "/things/one/start", [](const http::Request&, http::Response& r) {
            r.setContent("post", "text/plain");
        });
        Running running(server);
        const QByteArray got = exchange(
            running.port(),
            "GET /things/one/start?state=a%20b+c HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
            300);
        // The state "a%20b+c" becomes "a b c": both the escape and the plus sign turn into blanks.
        QVERIFY2(got.endsWith("\r\n\r\none|a b c|127.0.0.1"), got.constData());
        // The body "password=p%26q" is 14 bytes. Its %26 has to be decoded after the fields are
        // split, or the value would be cut at the ampersand and read as "p".
        const QByteArray form = exchange(running.port(),
                                         "POST /form?token=t1 HTTP/1.1\r\nHost: x\r\nContent-Type: "
                                         "application/x-www-form-urlencoded\r\n"
                                         "Content-Length: 14\r\n\r\npassword=p%26q",
                                         300);
        QVERIFY2(form.endsWith("\r\n\r\np&q|t1"), form.constData());
        const QByteArray wrong =
            exchange(running.port(),
                     "PUT /things/one/start HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 300);
        QVERIFY2(wrong.startsWith("HTTP/1.1 405 "), wrong.constData());
        QVERIFY(wrong.contains("\r\nAllow: GET, HEAD, POST\r\n"));
    }

    // A handler that throws answers 500 and the connection goes on.
    void throwingHandlerAnswers500() {
        http::HttpServer server;
        // The throw happens on a thread of the server, where an exception nobody catches would
        // terminate the whole process.
        server.route("GET", "/boom", [](const http::Request&, http::Response&) {
            throw std::runtime_error("boom");
        });
        Running running(server);
        const QByteArray got = exchange(
            running.port(), "GET /boom HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 300);
        QVERIFY2(got.startsWith("HTTP/1.1 500 "), got.constData());
    }

    // A header value a handler sets cannot start a header of its own.
    void headerValuesCannotSplitTheAnswer() {
        http::HttpServer server;
        server.route("GET", "/h", [](const http::Request&, http::Response& r) {
            // Written out as it stands, this value would end the Location line and make Set-Cookie
            // a header line of its own.
            r.setHeader("Location", "/a\r\nSet-Cookie: x=1");
            r.setHeader("X-Fine", "yes");
        });
        Running running(server);
        const QByteArray got = exchange(
            running.port(), "GET /h HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 300);
        // The text after the line break must be gone altogether, not just joined to the line. An
        // empty answer would pass this check too, so the X-Fine check below proves that one came.
        QVERIFY(!got.contains("Set-Cookie"));
        QVERIFY(got.contains("\r\nX-Fine: yes\r\n"));
    }

    // "::" takes IPv4 clients too, and they are seen in their IPv4 form.
    void dualStackPeersAreNormalised() {
        http::HttpServer server;
        server.route("GET", "/who", [](const http::Request& q, http::Response& r) {
            r.setContent(q.remoteAddress, "text/plain");
        });
        Running running(server, "::");
        QVERIFY(running.port() > 0);
        const QByteArray v4 = exchange(
            running.port(), "GET /who HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 300);
        QVERIFY2(v4.endsWith("\r\n\r\n127.0.0.1"), v4.constData());
        const QByteArray v6 =
            exchange(running.port(), "GET /who HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                     300, AF_INET6);
        // Empty is accepted because a machine without an IPv6 loopback cannot connect at all.
        QVERIFY2(v6.isEmpty() || v6.endsWith("\r\n\r\n::1"), v6.constData());
    }

    // HEAD answers the GET's head with its length and no body, so the next answer on the same
    // connection is read intact; a request without exactly one Host is refused.
    void headAndHost_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("length"); // the Content-Length line, or empty for none
        // True when the second request's answer follows the first head directly, with no body
        // between them.
        QTest::addColumn<bool>("nextServed");
        const QByteArray host = "Host: x\r\n";
        // The expected lengths come from the handlers in headAndHost: 5 for "hello", 3 for "abc",
        // 4096 for the stream, and 7 for the error body "refused".
        QTest::newRow("HEAD of a worker's GET")
            << QByteArray("HEAD /text HTTP/1.1\r\n" + host + "\r\n") << 200
            << QByteArray("Content-Length: 5") << true;
        QTest::newRow("HEAD of a connection thread's GET")
            << QByteArray("HEAD /quick HTTP/1.1\r\n" + host + "\r\n") << 200
            << QByteArray("Content-Length: 3") << true;
        QTest::newRow("HEAD of a stream with a length")
            << QByteArray("HEAD /file HTTP/1.1\r\n" + host + "\r\n") << 200
            << QByteArray("Content-Length: 4096") << true;
        QTest::newRow("HEAD of an open stream")
            << QByteArray("HEAD /events HTTP/1.1\r\n" + host + "\r\n") << 200 << QByteArray()
            << true;
        QTest::newRow("HEAD of a POST route")
            << QByteArray("HEAD /post HTTP/1.1\r\n" + host + "\r\n") << 405
            << QByteArray("Content-Length: 7") << true;
        QTest::newRow("HEAD of no route")
            << QByteArray("HEAD /nothing HTTP/1.1\r\n" + host + "\r\n") << 404
            << QByteArray("Content-Length: 7") << true;
        // HTTP/1.0 does not require a Host, so this is served. It is a GET, so a body stands
        // between its head and the next answer, hence false in the last column.
        QTest::newRow("HTTP/1.0 without Host")
            << QByteArray("GET /text HTTP/1.0\r\nConnection: keep-alive\r\n\r\n") << 200
            << QByteArray("Content-Length: 5") << false;
        QTest::newRow("no Host") << QByteArray("GET /text HTTP/1.1\r\n\r\n") << 400
                                 << QByteArray("Content-Length: 7") << false;
        QTest::newRow("two Hosts") << QByteArray("GET /text HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n")
                                   << 400 << QByteArray("Content-Length: 7") << false;
        // Host may be missing in HTTP/1.0, but a repeated one is still refused.
        QTest::newRow("two Hosts in HTTP/1.0")
            << QByteArray("GET /text HTTP/1.0\r\nHost: a\r\nHost: b\r\n\r\n") << 400
            << QByteArray("Content-Length: 7") << false;
    }
    void headAndHost() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QByteArray, length);
        QFETCH(bool, nextServed);
        http::HttpServer server;
        server.route("GET", "/text", [](const http::Request&, http::Response& r) {
            r.setContent("hello", "text/plain");
        });
        server.route(
            "GET", "/quick",
            [](const http::Request&, http::Response& r) { r.setContent("abc", "text/plain"); },
            http::HttpServer::Runs::OnConnectionThread);
        server.route("GET", "/file", [](const http::Request&, http::Response& r) {
            r.streamLength = 4096;
            r.stream = [](std::string& piece) {
                piece.assign(4096, 'x');
                return false;
            };
        });
        server.route("GET", "/events", [](const http::Request&, http::Response& r) {
            // This stream returns true each time and so has no end. If HEAD ran it as a GET does,
            // the answer to the second request would not arrive.
            r.stream = [](std::string& piece) {
                piece = "data: tick\n\n";
                return true;
            };
        });
        server.route("POST", "/post", [](const http::Request&, http::Response&) {});
        server.setErrorBody([](http::Response& r) { r.setContent("refused", "text/plain"); });
        Running running(server);

        // Both requests go out in one write, so a stray body byte after a HEAD answer would show
        // up in front of the second status line. The second asks for a close, which ends the
        // reading before the quiet time runs out.
        const QByteArray got =
            exchange(running.port(),
                     request + "GET /text HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 1000);
        QVERIFY2(got.startsWith("HTTP/1.1 " + QByteArray::number(status) + " ") ||
                     got.startsWith("HTTP/1.0 " + QByteArray::number(status) + " "),
                 got.constData());
        const qsizetype headEnd = got.indexOf("\r\n\r\n");
        QVERIFY(headEnd > 0);
        // Keeps the line break of the last header, so that a search for a line between two breaks
        // finds that one as well.
        const QByteArray head = got.left(headEnd + 2);
        if (length.isEmpty())
            QVERIFY2(!head.contains("Content-Length") && !head.contains("Transfer-Encoding"),
                     head.constData());
        else
            QVERIFY2(head.contains("\r\n" + length + "\r\n"), head.constData());
        if (status == 405)
            QVERIFY2(head.contains("\r\nAllow: POST\r\n"), head.constData());
        const QByteArray rest = got.mid(headEnd + 4);
        if (nextServed) {
            QVERIFY2(rest.startsWith("HTTP/1.1 200 OK\r\n") && rest.endsWith("\r\n\r\nhello"),
                     got.constData());
        } else if (status == 200) {
            // HTTP/1.0 kept alive: its body, then the next answer.
            QVERIFY2(rest.startsWith("helloHTTP/1.1 200 OK\r\n"), got.constData());
        } else {
            // Equality, not a prefix: after a refusal the pipelined second request must get no
            // answer.
            QVERIFY2(rest == "refused", got.constData());
        }
    }

    // Hashing routes have workers and a queue of their own: with both full, a light route is
    // still answered, and the next heavy request gets 429 with Retry-After.
    void heavyRoutesHaveTheirOwnPool() {
        // The heavy pool holds two requests, one running and one queued, while the two ordinary
        // workers stay free for /me.
        http::ServerLimits limits;
        limits.workers = 2;
        limits.heavyWorkers = 1;
        limits.heavyQueueLength = 1;
        limits.retryAfterSeconds = 2;
        http::HttpServer server(limits);
        std::mutex mutex;
        std::condition_variable released;
        bool open = false;
        int started = 0;
        server.route(
            "POST", "/hash",
            [&](const http::Request&, http::Response& r) {
                std::unique_lock lock(mutex);
                ++started;
                released.wait(lock, [&] { return open; });
                r.setContent("hashed", "text/plain");
            },
            http::HttpServer::Runs::OnHeavyWorker);
        server.route("GET", "/me", [](const http::Request&, http::Response& r) {
            r.setContent("me", "text/plain");
        });
        Running running(server);
        const QByteArray hash =
            "POST /hash HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        QByteArray first;
        std::thread a([&] { first = exchange(running.port(), hash, 5000); });
        QTRY_COMPARE(([&] {
                         std::lock_guard lock(mutex);
                         return started;
                     }()),
                     1);
        // One more waits in the queue (a try that went unanswered); the next finds it full.
        QByteArray third;
        // The first try normally takes the queue place and returns empty after 300 ms. Its client
        // has gone, but the place stays taken while the heavy worker is blocked, so a later try is
        // refused.
        QTRY_VERIFY((third = exchange(running.port(), hash, 300)).startsWith("HTTP/1.1 429 "));
        QVERIFY2(third.contains("\r\nRetry-After: 2\r\n"), third.constData());
        for (int i = 0; i < 3; ++i) {
            const QByteArray me = exchange(
                running.port(), "GET /me HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 300);
            QVERIFY2(me.endsWith("\r\n\r\nme"), me.constData());
        }
        {
            // The handlers wait without a time limit, so they have to be released before the
            // server is stopped at the end of the test.
            std::lock_guard lock(mutex);
            open = true;
        }
        released.notify_all();
        a.join();
        QVERIFY(first.endsWith("\r\n\r\nhashed"));
    }

    // At the cap, the longest-idle kept-alive connection makes room for a new one; connections
    // still sending their first head are not closed for it.
    void idleConnectionsMakeRoomAtTheCap() {
        http::ServerLimits limits;
        limits.maxConnections = 3;
        // Far longer than the 5 seconds closedByServer waits, so a close seen there comes from the
        // cap and not from idling.
        limits.idleTimeout = std::chrono::seconds(60);
        http::HttpServer server(limits);
        server.route("GET", "/text", [](const http::Request&, http::Response& r) {
            r.setContent("hello", "text/plain");
        });
        Running running(server);
        const QByteArray get = "GET /text HTTP/1.1\r\nHost: x\r\n\r\n";
        std::vector<std::unique_ptr<Connection>> kept;
        // Each connection is served before the next one opens, and send() waits out its quiet
        // time, so the first in the list has been idle longest.
        for (int i = 0; i < 3; ++i) {
            kept.push_back(std::make_unique<Connection>(running.port()));
            QVERIFY(kept.back()->send(get).endsWith("hello"));
        }
        const QByteArray fresh = exchange(running.port(), get, 300);
        QVERIFY2(fresh.startsWith("HTTP/1.1 200 "), fresh.constData());
        QVERIFY(kept.front()->closedByServer());

        // Three connections that have not sent a head yet fill the house for good.
        kept.clear();
        std::vector<std::unique_ptr<Connection>> waiting;
        for (int i = 0; i < 3; ++i)
            waiting.push_back(std::make_unique<Connection>(running.port()));
        // Retried because the server may still be taking in the closed and the new connections,
        // and an early try can be served. With three headless connections counted, none may be
        // closed to make room.
        QTRY_VERIFY(exchange(running.port(), get, 300).startsWith("HTTP/1.1 503 "));
    }

    // Past the crowded share of the cap a head is due within the short deadline (the normal one
    // is a minute here).
    void crowdedHeadsGetTheShortDeadline() {
        // Half of 4 is 2, so the third connection is the first one past the crowded share.
        http::ServerLimits limits;
        limits.maxConnections = 4;
        limits.crowdedShare = 0.5;
        limits.headDeadline = std::chrono::seconds(60);
        limits.crowdedHeadDeadline = std::chrono::milliseconds(200);
        http::HttpServer server(limits);
        server.route("GET", "/text", [](const http::Request&, http::Response& r) {
            r.setContent("hello", "text/plain");
        });
        Running running(server);
        // Two kept-alive connections in, a third one crowds the house.
        Connection one(running.port()), two(running.port());
        // A full exchange on each makes sure both connections are accepted and counted before the
        // third arrives.
        QVERIFY(one.send("GET /text HTTP/1.1\r\nHost: x\r\n\r\n").endsWith("hello"));
        QVERIFY(two.send("GET /text HTTP/1.1\r\nHost: x\r\n\r\n").endsWith("hello"));
        // The head breaks off inside a header name. Waiting 3 seconds is well above the 200 ms
        // deadline and well below the 60 second one, so an answer in that time shows which of them
        // applied.
        const QByteArray late = exchange(running.port(), "GET /text HTTP/1.1\r\nHo", 3000);
        QVERIFY2(late.startsWith("HTTP/1.1 408 "), late.constData());
    }

    // Calls the parsing functions directly, without a server or sockets.
    void readers() {
        QCOMPARE(http::normaliseAddress("::ffff:10.1.2.3"), std::string("10.1.2.3"));
        QCOMPARE(http::normaliseAddress("::FFFF:10.1.2.3"), std::string("10.1.2.3"));
        QCOMPARE(http::normaliseAddress("::1"), std::string("::1"));
        QCOMPARE(http::normaliseAddress("10.1.2.3"), std::string("10.1.2.3"));
        // Gives four pairs: the empty piece between the two ampersands is dropped, and "c" counts
        // without an equals sign. The malformed %zz stays as written, while "%41+" becomes "A" and
        // a blank.
        const auto pairs = http::parseQuery("a=1&&b=%zz&c&d=%41+");
        QCOMPARE(pairs.size(), std::size_t(4));
        QCOMPARE(pairs[1].second, std::string("%zz"));
        QCOMPARE(pairs[2].first, std::string("c"));
        QCOMPARE(pairs[3].second, std::string("A "));
    }
};

QTEST_GUILESS_MAIN(TestHttpServer)
#include "tst_http_server.moc"
