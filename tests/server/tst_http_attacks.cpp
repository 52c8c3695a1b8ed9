// corvena-accountd's HTTP layer under attack: the executable in its own process, raw sockets on
// 127.0.0.1 (and 127.0.0.2 for a second client address), one table row per attack.
#include "support/child_processes.h"
#include "support/isolated_environment.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

using namespace corvena;
using SteadyClock = std::chrono::steady_clock;

namespace {

// Sends hand-written bytes over raw sockets to a corvena-accountd child process and checks the
// statuses that come back, whether the connection is closed, and in some tests memory use and
// response time. Tests that need a server build an Accountd, whose constructor returns once the
// port is known or the start has failed, and then open RawClients on that port. send() writes,
// read() collects bytes and notes a close, and statuses() and closed() look only at what read()
// has stored, so read() has to come first. Answers to HEAD carry no body whatever their
// Content-Length says, so headAnswers() splits those instead of statuses().
const QByteArray healthz = "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n";

// Starts the server in its constructor with low-cost password hashing and kills it in its
// destructor, so its life is that of the local variable. A port of 0 afterwards means that the
// process never reported one.
class Accountd {
public:
    explicit Accountd(const QString& folder, QStringList extra = {}) {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        test::endWithTest(m_process);
        // The extra options come after the defaults, so a test can repeat one of them, as
        // trustedProxyOnDualStack does with --listen.
        m_process.start(QStringLiteral(CORVENA_ACCOUNTD),
                        QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                    QStringLiteral("--database"),
                                    folder + QStringLiteral("/a.sqlite"),
                                    QStringLiteral("--outbox"), folder + QStringLiteral("/outbox"),
                                    QStringLiteral("--argon2-memory-kib"), QStringLiteral("64"),
                                    QStringLiteral("--argon2-passes"), QStringLiteral("1")} +
                            extra);
        QByteArray err;
        // The address is left open because one test listens on [::]. The greedy .* runs to the
        // last colon, so "[::]:40123" gives 40123, and the required newline keeps a port cut off
        // in mid-read, such as 401, from being taken as complete.
        const QRegularExpression listening(QStringLiteral("listening on .*:(\\d+)\\n"));
        // Up to 100 waits of 100 ms, about ten seconds, ending as soon as a port is found or the
        // process has stopped.
        for (int i = 0; i < 100 && m_port == 0; ++i) {
            m_process.waitForReadyRead(100);
            err += m_process.readAllStandardError();
            const auto match = listening.match(QString::fromUtf8(err));
            if (match.hasMatch())
                m_port = match.captured(1).toInt();
            if (m_process.state() == QProcess::NotRunning)
                break;
        }
        if (m_port == 0)
            qWarning("corvena-accountd did not start: %s", err.constData());
    }
    ~Accountd() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    int port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }

    // Resident memory in KiB.
    long residentKiB() const {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        // The file is read whole because files under /proc report a size of zero. A line such as
        // "VmRSS:   5120 kB" loses its six-character label, is trimmed to "5120 kB" and yields
        // 5120; -1 means that the figure could not be had.
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toLong();
        return -1;
    }

private:
    QProcess m_process;
    int m_port = 0;
};

// A plain TCP client that sees exactly what the server sends and when it closes.
class RawClient {
public:
    RawClient(int port, const char* source = "127.0.0.1") {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, source, &from.sin_addr);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(std::uint16_t(port));
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~RawClient() { ::close(m_fd); }

    bool connected() const { return m_connected; }

    // False once the peer has closed or reset the connection.
    bool send(const QByteArray& bytes) {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            // The kernel may accept only part of the bytes, so the loop goes on from what was
            // sent. Without MSG_NOSIGNAL, writing to a connection the server has closed would
            // raise SIGPIPE and end the test program instead of returning false.
            const ssize_t n = ::send(m_fd, bytes.constData() + sent,
                                     std::size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }

    // Reads until the peer closes or nothing came for `quietMs`.
    void read(int quietMs = 400) {
        char chunk[65536];
        for (;;) {
            // The wait starts afresh for each chunk, so quietMs limits the silence, not the whole
            // read. Running out of time leaves m_closed untouched, and a later read() can pick up
            // where this one stopped.
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, quietMs) <= 0)
                return;
            // Zero is an orderly close and a negative result an error such as a reset; both count
            // as closed.
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                m_closed = true;
                return;
            }
            m_received.append(chunk, n);
        }
    }

    bool closed() const { return m_closed; }
    const QByteArray& received() const { return m_received; }

    // The statuses of the answers received so far, in order (bodies skipped by their length).
    QList<int> statuses() const {
        QList<int> out;
        qsizetype at = 0;
        while (at < m_received.size()) {
            // An answer whose head has not fully arrived is not counted.
            const qsizetype end = m_received.indexOf("\r\n\r\n", at);
            if (end < 0)
                break;
            const QByteArray head = m_received.mid(at, end - at);
            // In "HTTP/1.1 200 OK" the status takes the three characters from index 9.
            out << head.mid(9, 3).toInt();
            // Without a Content-Length the body counts as empty, so an interim 100 is listed and
            // the next answer is looked for right after its blank line.
            qsizetype length = 0;
            const QRegularExpression field(QStringLiteral("\\r\\nContent-Length: (\\d+)"),
                                           QRegularExpression::CaseInsensitiveOption);
            const auto match = field.match(QString::fromLatin1(head));
            if (match.hasMatch())
                length = match.captured(1).toLongLong();
            // Steps over the blank line's four bytes and the body: a head ending at 60 with a
            // length of 3 puts the next answer at 67.
            at = end + 4 + length;
        }
        return out;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
    bool m_closed = false;
    // Never cleared, so statuses() covers the whole connection across several read() calls.
    // slowSendersHoldNothing relies on this when it looks at the refused clients a second time.
    QByteArray m_received;
};

// The heads of `count` answers to HEAD that came one right after the other (no body between
// them), then what followed; empty heads when a body came between.
std::pair<QList<QByteArray>, QByteArray> headAnswers(const QByteArray& received, int count) {
    QList<QByteArray> heads;
    qsizetype at = 0;
    for (int i = 0; i < count; ++i) {
        // A body sent after a HEAD would stand here in place of the next status line, and the
        // result is then empty.
        if (!received.mid(at).startsWith("HTTP/1.1 "))
            return {};
        const qsizetype end = received.indexOf("\r\n\r\n", at);
        if (end < 0)
            return {};
        // Keeps the CRLF of the last field, which fieldOf() needs to find where that value ends.
        heads << received.mid(at, end + 2 - at);
        at = end + 4;
    }
    return {heads, received.mid(at)};
}

// Returns the value of a field, or nothing if it is absent; the name must match in case. The 4
// covers the CRLF before the name and the colon and space after it: Content-Length found at 15,
// right after "HTTP/1.1 200 OK", has its value at 15 + 4 + 14 = 33.
QByteArray fieldOf(const QByteArray& head, const QByteArray& name) {
    const qsizetype at = head.indexOf("\r\n" + name + ": ");
    if (at < 0)
        return {};
    const qsizetype start = at + 4 + name.size();
    return head.mid(start, head.indexOf("\r\n", start) - start);
}

// The numbered fields come on top of Host, so a count of 101 sends 102 header lines.
QByteArray manyHeaders(int count) {
    QByteArray out = "GET /healthz HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < count; ++i)
        out += "X-H" + QByteArray::number(i) + ": v\r\n";
    return out + "\r\n";
}

} // namespace

class TestHttpAttacks : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::IsolatedEnvironment> m_env;

private Q_SLOTS:
    void init() { m_env = std::make_unique<test::IsolatedEnvironment>(); }
    void cleanup() { m_env.reset(); }

    // Each row gives the bytes to send, the statuses expected in order, and whether the server
    // must have closed the connection. Where healthz follows a broken request, a lone 400 in the
    // list proves that the second request got no answer; an extra 200 would fail the row.
    void attacks_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<bool>("closed");

        // Left without its closing blank line, so each row can add its own header fields and must
        // end the head itself.
        const QByteArray post = "POST /auth/logout HTTP/1.1\r\nHost: x\r\n";
        // Each ambiguous request is followed by a second one that a differently reading proxy
        // would not see: it must never be answered.
        QTest::newRow("duplicate Content-Length")
            << post + "Content-Length: 0\r\nContent-Length: 35\r\n\r\n" + healthz << QList<int>{400}
            << true;
        QTest::newRow("duplicate Content-Length, same value")
            << post + "Content-Length: 0\r\nContent-Length: 0\r\n\r\n" + healthz << QList<int>{400}
            << true;
        QTest::newRow("Content-Length with chunked")
            << post + "Content-Length: 40\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + healthz
            << QList<int>{400} << true;
        QTest::newRow("chunked with Content-Length")
            << post + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n" + healthz
            << QList<int>{400} << true;
        QTest::newRow("Transfer-Encoding identity then chunked")
            << post + "Transfer-Encoding: identity\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" +
                   healthz
            << QList<int>{400} << true;
        QTest::newRow("Transfer-Encoding gzip, chunked")
            << post + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n" + healthz
            << QList<int>{400} << true;
        QTest::newRow("malformed chunk line")
            << post + "Transfer-Encoding: chunked\r\n\r\nzz\r\n" + healthz << QList<int>{400}
            << true;
        QTest::newRow("header line without a colon")
            << QByteArray("GET /healthz HTTP/1.1\r\nHost: x\r\nnonsense\r\n\r\n") + healthz
            << QList<int>{400} << true;
        // 64 KiB is 65536 bytes, so this length is the first one past the limit.
        QTest::newRow("body past 64 KiB by its length")
            << post + "Content-Type: application/json\r\nContent-Length: 65537\r\n\r\n" +
                   QByteArray(65537, 'a')
            << QList<int>{413} << true;
        // Each chunk is hexadecimal 8000, or 32768 bytes. Two of them make exactly 65536, so it is
        // the third that crosses the limit, with no length announced beforehand.
        QTest::newRow("chunked body past 64 KiB")
            << post + "Transfer-Encoding: chunked\r\n\r\n" +
                   QByteArray("8000\r\n" + QByteArray(0x8000, 'a') + "\r\n").repeated(3) +
                   "0\r\n\r\n"
            << QList<int>{413} << true;
        QTest::newRow("101 headers") << manyHeaders(101) << QList<int>{431} << true;
        // The 17000 bytes of this one value already exceed 16384, with only three header lines'
        // worth of text, so the size limit is what is tested, not the count.
        QTest::newRow("head past 16 KiB")
            << "GET /healthz HTTP/1.1\r\nHost: x\r\nX-Big: " + QByteArray(17000, 'a') + "\r\n\r\n"
            << QList<int>{431} << true;
        QTest::newRow("two pipelined requests")
            << healthz + healthz << QList<int>{200, 200} << false;
        QTest::newRow("pipelined after a POST with a body")
            << post + "Content-Length: 2\r\n\r\n{}" + healthz << QList<int>{200, 200} << false;
        // With neither a length nor chunked encoding the body has to be taken as empty; otherwise
        // the healthz bytes would be swallowed as body and the second 200 would be missing.
        QTest::newRow("POST without body or length (curl -X POST)")
            << post + "\r\n" + healthz << QList<int>{200, 200} << false;
        // The body goes out without waiting for the interim answer, and both the 100 and the final
        // 200 must show up.
        QTest::newRow("Expect: 100-continue")
            << post + "Expect: 100-continue\r\nContent-Length: 2\r\n\r\n{}" << QList<int>{100, 200}
            << false;
        // Unlike the refusals above, this one and the next must leave the connection open.
        QTest::newRow("a method the route does not take")
            << QByteArray("DELETE /auth/me HTTP/1.1\r\nHost: x\r\n\r\n") << QList<int>{405}
            << false;
        QTest::newRow("no such path")
            << QByteArray("GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n") << QList<int>{404} << false;
    }

    void attacks() {
        QFETCH(QByteArray, request);
        QFETCH(QList<int>, statuses);
        QFETCH(bool, closed);
        // A new server for each row keeps one request from influencing the next.
        Accountd server(m_env->root());
        QVERIFY(server.port() > 0);
        RawClient client(server.port());
        QVERIFY(client.connected());
        // The result is not checked, because the server may refuse and close while a large body is
        // still on its way; the statuses decide.
        client.send(request);
        client.read();
        QCOMPARE(client.statuses(), statuses);
        QCOMPARE(client.closed(), closed);
        // Every refusal is JSON with a text, like the routes' own.
        if (statuses.first() >= 400)
            QVERIFY2(client.received().contains("{\"error\":\""), client.received().constData());
    }

    // HEAD on every path answers the GET's status and length without a body, all on one
    // kept-alive connection, and the answer after them is read intact.
    void headOnEveryRoute() {
        Accountd server(m_env->root());
        QVERIFY(server.port() > 0);
        const QList<QByteArray> paths = {"/auth/login",
                                         "/auth/register",
                                         "/auth/me",
                                         "/auth/profile",
                                         "/auth/password",
                                         "/auth/verify/resend",
                                         "/auth/logout",
                                         "/auth/delete",
                                         "/auth/forgot",
                                         "/auth/oauth/exchange?state=x",
                                         "/auth/oauth/github/start?state=x",
                                         "/auth/oauth/github/callback?state=x",
                                         "/auth/verify?token=x",
                                         "/auth/reset?token=x",
                                         "/healthz",
                                         "/nothing"};
        QByteArray heads;
        for (const QByteArray& path : paths)
            heads += "HEAD " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
        RawClient client(server.port());
        // All sixteen HEAD requests and a final GET go out together. Connection: close on the last
        // one lets read() end with the server's close instead of waiting out two seconds of
        // silence.
        client.send(heads + "GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        client.read(2000);
        const auto [answers, rest] = headAnswers(client.received(), int(paths.size()));
        // One stray body empties the whole list, so this single check covers every path.
        QVERIFY2(answers.size() == paths.size(), client.received().constData());
        QVERIFY2(rest.startsWith("HTTP/1.1 200 OK\r\n") && rest.endsWith("\r\n\r\nok\n"),
                 client.received().constData());
        for (qsizetype i = 0; i < paths.size(); ++i) {
            RawClient get(server.port());
            get.send("GET " + paths[i] + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
            get.read();
            const QByteArray getHead = get.received().left(get.received().indexOf("\r\n\r\n") + 2);
            // Twelve characters cover "HTTP/1.1 405", that is the version and the status, without
            // the reason phrase.
            QVERIFY2(answers[i].left(12) == getHead.left(12), paths[i].constData());
            // A field missing from both answers gives two empty values, which also counts as
            // agreement.
            QVERIFY2(fieldOf(answers[i], "Content-Length") == fieldOf(getHead, "Content-Length"),
                     paths[i].constData());
        }
        // The loop only compares HEAD with GET and would accept both being wrong in the same way;
        // these two lines pin actual statuses.
        QVERIFY(answers[paths.indexOf("/healthz")].startsWith("HTTP/1.1 200 "));
        QVERIFY(answers[paths.indexOf("/auth/login")].startsWith("HTTP/1.1 405 "));
    }

    void methodNotAllowedNamesTheMethods() {
        Accountd server(m_env->root());
        RawClient client(server.port());
        client.send("PUT /auth/reset HTTP/1.1\r\nHost: x\r\n\r\n");
        client.read();
        QCOMPARE(client.statuses(), QList<int>{405});
        // The line breaks on both sides make this the complete header line, so an additional or
        // missing method would fail.
        QVERIFY2(client.received().contains("\r\nAllow: GET, HEAD, POST\r\n"),
                 client.received().constData());
    }

    // The body is refused as it arrives: memory stays flat whatever the sender keeps sending.
    void hugeChunkedBodyKeepsMemoryFlat() {
        Accountd server(m_env->root());
        const long before = server.residentKiB();
        RawClient client(server.port());
        client.send("POST /auth/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
        // The chunk size is hexadecimal: 100000 is 1048576 bytes, so each send offers 1 MiB.
        const QByteArray chunk = "100000\r\n" + QByteArray(0x100000, 'a') + "\r\n";
        int sentMiB = 0;
        // send() turns false once the server has closed the connection, which is the expected way
        // out. Reaching 64 means that it went on accepting data to the end.
        while (sentMiB < 64 && client.send(chunk))
            ++sentMiB;
        client.read();
        QCOMPARE(client.statuses(), QList<int>{413});
        QVERIFY(client.closed());
        QVERIFY2(sentMiB < 64, "the server read the whole body");
        // Growth has to stay under 16 MiB, a quarter of what the sender was ready to offer.
        QVERIFY2(server.residentKiB() - before < 16 * 1024,
                 qPrintable(QString::number(server.residentKiB() - before)));
    }

    // Slow senders are answered 408 and cut at the head deadline and, past the per-address cap,
    // refused with 503; clients at other addresses are answered at once meanwhile.
    void slowSendersHoldNothing() {
        Accountd server(m_env->root(),
                        {QStringLiteral("--head-timeout-ms"), QStringLiteral("1500"),
                         QStringLiteral("--connections-per-address"), QStringLiteral("20"),
                         QStringLiteral("--threads"), QStringLiteral("2")});
        std::vector<std::unique_ptr<RawClient>> slow;
        // Thirty connections from one address against a cap of 20 should leave ten refused. The
        // heads lack their blank line, so none of them is a complete request.
        for (int i = 0; i < 30; ++i) {
            slow.push_back(std::make_unique<RawClient>(server.port(), "127.0.0.2"));
            slow.back()->send("GET /healthz HTTP/1.1\r\nHost: x\r\n");
        }
        QTest::qWait(200);
        for (auto& client : slow)
            client->send("X-Slow: 1\r\n");

        const auto start = SteadyClock::now();
        RawClient probe(server.port());
        probe.send(healthz);
        probe.read(200);
        QCOMPARE(probe.statuses(), QList<int>{200});
        QVERIFY(SteadyClock::now() - start < std::chrono::seconds(1));

        int refused = 0;
        for (auto& client : slow) {
            client->read(50);
            // The clients within the cap have no answer yet and an empty list at this point, so
            // only the refused ones match.
            if (client->statuses() == QList<int>{503}) {
                ++refused;
                QVERIFY(client->received().contains("\r\nRetry-After: "));
                QVERIFY(client->closed());
            }
        }
        QCOMPARE(refused, 10);

        // Still dribbling: the head is due 1.5 s after its first byte.
        QTest::qWait(700);
        // Another header line must not push the deadline back. On a connection that is already
        // closed the send just returns false, which is ignored here.
        for (auto& client : slow)
            client->send("X-Slow: 2\r\n");
        QTest::qWait(1000);
        // Answered 408 and closed: the head never came whole.
        int late = 0;
        for (auto& client : slow) {
            client->read(300);
            QVERIFY(client->closed());
            // The ten refused earlier still hold their 503 and are passed over; the other twenty
            // must each have exactly one 408.
            if (client->statuses() != QList<int>{503}) {
                QCOMPARE(client->statuses(), QList<int>{408});
                ++late;
            }
        }
        QCOMPARE(late, 20);

        // A connection that never sent a byte is closed at the deadline without an answer.
        RawClient silent(server.port(), "127.0.0.3");
        // Waits 300 ms beyond the 1500 ms deadline.
        QTest::qWait(1800);
        silent.read(300);
        QVERIFY(silent.closed());
        QVERIFY(silent.statuses().isEmpty());
    }

    // Idle kept-alive connections hold no worker: with two workers, fifty of them idle while a
    // new client is answered.
    void idleConnectionsHoldNoWorker() {
        // Reading all fifty answers takes about five seconds of quiet time, so the keep-alive has
        // to be far longer or the connections would close before the new client is tried.
        Accountd server(m_env->root(),
                        {QStringLiteral("--threads"), QStringLiteral("2"),
                         QStringLiteral("--keep-alive-seconds"), QStringLiteral("60")});
        std::vector<std::unique_ptr<RawClient>> idle;
        for (int i = 0; i < 50; ++i) {
            idle.push_back(std::make_unique<RawClient>(server.port()));
            idle.back()->send("GET /auth/me HTTP/1.1\r\nHost: x\r\n\r\n");
        }
        for (auto& client : idle) {
            client->read(100);
            QCOMPARE(client->statuses(), QList<int>{401});
            // An open connection after the 401 is what makes it idle; had the server closed it,
            // the rest of the test would show nothing.
            QVERIFY(!client->closed());
        }
        const auto start = SteadyClock::now();
        RawClient fresh(server.port());
        fresh.send("GET /auth/me HTTP/1.1\r\nHost: x\r\n\r\n");
        fresh.read(200);
        QCOMPARE(fresh.statuses(), QList<int>{401});
        QVERIFY(SteadyClock::now() - start < std::chrono::seconds(1));
    }

    // Listening on [::], the proxy at 127.0.0.1 arrives as ::ffff:127.0.0.1: it is still the
    // trusted proxy, so each client behind it is limited on its own.
    void trustedProxyOnDualStack() {
        Accountd server(m_env->root(),
                        {QStringLiteral("--listen"), QStringLiteral("[::]:0"),
                         QStringLiteral("--trust-proxy"), QStringLiteral("127.0.0.1")});
        QVERIFY(server.port() > 0);
        // Each call uses a connection of its own and names the client in X-Forwarded-For, as a
        // proxy would. It returns the first status, or 0 if no answer came.
        const auto forgot = [&](const char* client) {
            RawClient c(server.port());
            const QByteArray body = R"({"email":"ana@example.com"})";
            c.send("POST /auth/forgot HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                   "Content-Type: application/json\r\nX-Forwarded-For: " +
                   QByteArray(client) + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                   "\r\n\r\n" + body);
            c.read(2000);
            return c.statuses().value(0);
        };
        // The first 30 requests for one forwarded address pass and the 31st is refused.
        for (int i = 0; i < 30; ++i)
            QCOMPARE(forgot("203.0.113.9"), 200);
        QCOMPARE(forgot("203.0.113.9"), 429);
        QCOMPARE(forgot("198.51.100.7"), 200);
    }

    void versionAnswers() {
        QProcess version;
        version.start(QStringLiteral(CORVENA_ACCOUNTD), {QStringLiteral("--version")});
        QVERIFY(version.waitForFinished(10000));
        QCOMPARE(version.exitCode(), 0);
        // Three numeric parts are required: 1.20.3 passes, while 1.20 and 1.20.3-rc do not.
        QVERIFY(QRegularExpression(QStringLiteral("^corvena-accountd \\d+\\.\\d+\\.\\d+\\n$"))
                    .match(QString::fromUtf8(version.readAllStandardOutput()))
                    .hasMatch());
    }
};

QTEST_GUILESS_MAIN(TestHttpAttacks)
#include "tst_http_attacks.moc"
