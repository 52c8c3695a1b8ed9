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
    if (connected == 0 &&
        ::send(fd, request.constData(), std::size_t(request.size()), MSG_NOSIGNAL) > 0) {
        char chunk[4096];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, quietMs) <= 0)
                break;
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            received.append(chunk, n);
        }
    }
    ::close(fd);
    return received;
}

// A server on its own thread, stopped when the test ends.
class Running {
public:
    Running(http::HttpServer& server, const std::string& host = "127.0.0.1")
        : m_server(server) {
        m_port = server.bind(host, 0);
        m_thread = std::thread([this] { m_server.serve(); });
        while (!m_server.isServing())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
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

class TestHttpServer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One worker busy and one request waiting: the next is answered 503 with Retry-After at once.
    void fullQueueAnswers503() {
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
            released.wait(lock, [&] { return open; });
            r.setContent("done", "text/plain");
        });
        Running running(server);

        QByteArray first, second;
        std::thread a([&] {
            first = exchange(running.port(),
                             "GET /slow HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 5000);
        });
        QTRY_COMPARE(([&] {
                         std::lock_guard lock(mutex);
                         return started;
                     }()),
                     1);
        std::thread b([&] {
            second = exchange(running.port(),
                              "GET /slow HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 5000);
        });
        QTest::qWait(200);
        const QByteArray third = exchange(
            running.port(), "GET /slow HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 300);
        QVERIFY2(third.startsWith("HTTP/1.1 503 "), third.constData());
        QVERIFY(third.contains("\r\nRetry-After: 3\r\n"));
        QVERIFY(third.contains("\r\nConnection: close\r\n"));
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        released.notify_all();
        a.join();
        b.join();
        QVERIFY(first.startsWith("HTTP/1.1 200 "));
        QVERIFY(second.startsWith("HTTP/1.1 200 "));
    }

    void routesQueriesAndForms() {
        http::HttpServer server;
        server.route(
            "GET", R"(/things/([a-z]+)/start)", [](const http::Request& q, http::Response& r) {
                r.setContent(q.matches.at(1) + "|" + q.param("state") + "|" + q.remoteAddress,
                             "text/plain");
            });
        server.route("POST", "/form", [](const http::Request& q, http::Response& r) {
            r.setContent(q.param("password") + "|" + q.param("token"), "text/plain");
        });
        server.route("POST", "/things/one/start", [](const http::Request&, http::Response& r) {
            r.setContent("post", "text/plain");
        });
        Running running(server);
        const QByteArray got = exchange(
            running.port(),
            "GET /things/one/start?state=a%20b+c HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
            300);
        QVERIFY2(got.endsWith("\r\n\r\none|a b c|127.0.0.1"), got.constData());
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
        QVERIFY(wrong.contains("\r\nAllow: GET, POST\r\n"));
    }

    // A handler that throws answers 500 and the connection goes on.
    void throwingHandlerAnswers500() {
        http::HttpServer server;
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
            r.setHeader("Location", "/a\r\nSet-Cookie: x=1");
            r.setHeader("X-Fine", "yes");
        });
        Running running(server);
        const QByteArray got = exchange(
            running.port(), "GET /h HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 300);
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
        QVERIFY2(v6.isEmpty() || v6.endsWith("\r\n\r\n::1"), v6.constData());
    }

    void readers() {
        QCOMPARE(http::normaliseAddress("::ffff:10.1.2.3"), std::string("10.1.2.3"));
        QCOMPARE(http::normaliseAddress("::FFFF:10.1.2.3"), std::string("10.1.2.3"));
        QCOMPARE(http::normaliseAddress("::1"), std::string("::1"));
        QCOMPARE(http::normaliseAddress("10.1.2.3"), std::string("10.1.2.3"));
        const auto pairs = http::parseQuery("a=1&&b=%zz&c&d=%41+");
        QCOMPARE(pairs.size(), std::size_t(4));
        QCOMPARE(pairs[1].second, std::string("%zz"));
        QCOMPARE(pairs[2].first, std::string("c"));
        QCOMPARE(pairs[3].second, std::string("A "));
    }
};

QTEST_GUILESS_MAIN(TestHttpServer)
#include "tst_http_server.moc"
