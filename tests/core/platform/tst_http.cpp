/*
 * Runs Http against small loopback servers and checks what comes back, what was sent and which
 * failures are thrown. TestHttpServer serves canned answers by path and records the requests it
 * gets, so a test can look at both ends of an exchange. The calls are coroutines, and
 * test::waitFor turns each into a plain result or lets its exception through. HTTP error statuses
 * are ordinary responses, whereas refused redirects, refused connections and oversized bodies
 * throw NetworkError and a missed deadline throws TimeoutError.
 */
#include "platform/errors.h"
#include "platform/http.h"
#include "support/test_http_server.h"
#include "support/wait_for.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <qcoro/qcorotask.h>

using namespace corvena;
using namespace std::chrono_literals;
using corvena::test::CannedAnswer;
using corvena::test::TestHttpServer;

class TestHttp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Status codes such as 401 and 500 are returned with their body and don't throw, so callers
    // have to check status themselves.
    void returnsEveryHttpAnswer_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("200") << 200 << QByteArray(R"({"ok": true})");
        QTest::newRow("202 empty") << 202 << QByteArray();
        QTest::newRow("401") << 401 << QByteArray(R"({"detail": {"status": "invalid_api_key"}})");
        QTest::newRow("404") << 404 << QByteArray(R"({"error": "model 'x' not found"})");
        QTest::newRow("500 not json") << 500 << QByteArray("<html>oops</html>");
    }
    void returnsEveryHttpAnswer() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        TestHttpServer server;
        // The fields of a canned answer are status, headers, body and a delay before answering,
        // empty here.
        server.answer("/thing", CannedAnswer{status, {{"X-Ratelimit-Remaining", "199"}}, body, {}});
        Http http;
        // The answer is registered for /thing alone, so the server matches by path and ignores the
        // query.
        const HttpResponse response = test::waitFor(http.get(server.url("/thing?q=a+b"), 2s));
        QCOMPARE(response.status, status);
        QCOMPARE(response.body, body);
        // The lookup uses another letter case than the server sent, since HTTP header names are
        // case-insensitive.
        QCOMPARE(response.header("x-ratelimit-remaining"), QByteArray("199"));
    }

    void sendsMethodHeadersAndBody() {
        TestHttpServer server;
        server.answer("/auth/login", TestHttpServer::json(200, "{}"));
        Http http;
        HttpRequest request{"POST",
                            QUrl(server.url("/auth/login")),
                            {{"Content-Type", "application/json"}, {"Authorization", "Bearer t"}},
                            R"({"email":"a@b.c","password":"pw"})"};
        test::waitFor(http.send(request, 2s));
        // Checked before first(), which needs a non-empty list.
        QCOMPARE(server.requests().size(), 1);
        const auto& recorded = server.requests().first();
        QCOMPARE(recorded.method, QByteArray("POST"));
        QCOMPARE(recorded.target, QByteArray("/auth/login"));
        QCOMPARE(recorded.header("authorization"), QByteArray("Bearer t"));
        QCOMPARE(recorded.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(recorded.body, request.body);
    }

    // A request with credentials that is redirected to another origin (here a second loopback
    // server on another port) is not re-sent there: no token, password or key arrives.
    void credentialsFollowNoRedirectToAnotherOrigin_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("method");
        // The rows pair redirect statuses with methods. Clients commonly repeat a 307 or 308 with
        // the same method and body, so following one of those would carry the password along with
        // the headers.
        QTest::newRow("302 GET") << 302 << QByteArray("GET");
        QTest::newRow("307 POST") << 307 << QByteArray("POST");
        QTest::newRow("308 POST") << 308 << QByteArray("POST");
        QTest::newRow("301 PATCH") << 301 << QByteArray("PATCH");
    }
    void credentialsFollowNoRedirectToAnotherOrigin() {
        QFETCH(int, status);
        QFETCH(QByteArray, method);
        TestHttpServer server;
        TestHttpServer elsewhere;
        // The second server would answer 200, so a client that followed the redirect would reach
        // the QFAIL instead of failing for some other reason.
        elsewhere.answer("/auth/me", TestHttpServer::json(200, "{}"));
        server.answer(
            "/auth/me",
            CannedAnswer{status, {{"Location", elsewhere.url("/auth/me").toUtf8()}}, {}, {}});
        Http http;
        // The last field marks the request as carrying credentials; the client is told this by the
        // flag, and the same flag is set in the same-origin test below.
        HttpRequest request{method,
                            QUrl(server.url("/auth/me")),
                            {{"Authorization", "Bearer tok_secret"}, {"xi-api-key", "sk_key"}},
                            method == "GET" ? QByteArray() : QByteArray(R"({"password":"pw"})"),
                            /*credentials=*/true};
        try {
            test::waitFor(http.send(request, 2s));
            QFAIL("the redirect was followed");
        } catch (const NetworkError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("redirected to another address")),
                     qPrintable(e.message()));
            // The error text may end up on screen or in a log, so it must not repeat the token.
            QVERIFY(!e.message().contains(QStringLiteral("tok_secret")));
        }
        // Exactly one request reached the first server and none the second, so the refusal came
        // before anything was sent on.
        QCOMPARE(server.requests().size(), 1);
        QVERIFY(elsewhere.requests().isEmpty());
    }

    void credentialsFollowARedirectWithinTheirOrigin() {
        TestHttpServer server;
        // A relative Location stays on the same scheme, host and port, so it counts as the same
        // origin.
        server.answer("/old", CannedAnswer{307, {{"Location", "/new"}}, {}, {}});
        server.answer("/new", TestHttpServer::json(200, R"({"ok": true})"));
        Http http;
        HttpRequest request{"POST",
                            QUrl(server.url("/old")),
                            {{"Authorization", "Bearer t"}},
                            "{}",
                            /*credentials=*/true};
        const HttpResponse response = test::waitFor(http.send(request, 2s));
        QCOMPARE(response.status, 200);
        // One request for /old and one for /new; the second must still carry the Authorization
        // header, or the redirected call would arrive without its login.
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.requests().last().header("Authorization"), QByteArray("Bearer t"));
    }

    void requestsWithoutCredentialsFollowRedirectsElsewhere() {
        TestHttpServer server;
        TestHttpServer elsewhere;
        elsewhere.answer("/version.json", TestHttpServer::json(200, R"({"version": "2"})"));
        server.answer(
            "/version.json",
            CannedAnswer{302, {{"Location", elsewhere.url("/version.json").toUtf8()}}, {}, {}});
        Http http;
        // get is called without marking credentials, so the redirect to the other port is followed
        // where the flagged requests above were refused.
        const HttpResponse response = test::waitFor(http.get(server.url("/version.json"), 2s));
        QCOMPARE(response.status, 200);
        QCOMPARE(elsewhere.requests().size(), 1);
    }

    void answersInTurnRepeatTheLast() {
        TestHttpServer server;
        // Models a job that is polled: the first call gets 202, the second 200, and the third gets
        // the last answer again because the list is used up.
        server.answerInTurn("/poll",
                            {CannedAnswer{202, {}, {}, {}}, TestHttpServer::json(200, "{}")});
        Http http;
        QList<int> statuses;
        for (int i = 0; i < 3; ++i)
            statuses << test::waitFor(http.get(server.url("/poll"), 2s)).status;
        // The extra parentheses keep the commas inside the braces from being read as separate
        // macro arguments.
        QCOMPARE(statuses, (QList<int>{202, 200, 200}));
    }

    void totalDeadlineThrowsTimeout() {
        TestHttpServer server;
        // The answer comes after 1500 ms, well past the 200 ms deadline of the request below.
        server.answer("/slow", CannedAnswer{200, {}, "late", 1500ms});
        Http http;
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY_THROWS_EXCEPTION(TimeoutError, test::waitFor(http.get(server.url("/slow"), 200ms)));
        // The limit lies under the server's delay of 1500 ms, so passing proves that the client
        // gave up by itself and did not wait for the late answer.
        QVERIFY(elapsed.elapsed() < 1400);
    }

    void refusedConnectionThrowsNetworkError() {
        // A port that was just free: nobody listens there any more.
        QTcpServer probe;
        // Port 0 lets the system choose a free port; closing the probe then leaves a port number
        // that refuses connections.
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        Http http;
        QVERIFY_THROWS_EXCEPTION(
            NetworkError,
            test::waitFor(http.get(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)), 2s)));
    }

    void aBodyPastItsCapIsRefused() {
        TestHttpServer server;
        // The two bodies lie on either side of the cap: 4096 bytes are accepted with a cap of
        // 4096, and one byte more is refused.
        server.answer("/exact", CannedAnswer{200, {}, QByteArray(4096, 'x'), {}});
        server.answer("/over", CannedAnswer{200, {}, QByteArray(4097, 'x'), {}});
        Http http;
        // The third argument is left at its empty value to reach the fourth, the cap on the body
        // in bytes.
        QCOMPARE(test::waitFor(http.get(server.url("/exact"), 2s, {}, 4096)).body.size(), 4096);
        try {
            test::waitFor(http.get(server.url("/over"), 2s, {}, 4096));
            QFAIL("accepted");
        } catch (const NetworkError& error) {
            QVERIFY2(error.message().contains(QStringLiteral("is larger than")),
                     qPrintable(error.message()));
        }
    }

    void anEndlessBodyWithoutALengthIsCutOff() {
        // A server that sends no Content-Length and never stops: /dev/zero over HTTP.
        QTcpServer endless;
        QVERIFY(endless.listen(QHostAddress::LocalHost, 0));
        // The lambdas below hold this by reference, so it has to outlive the request; it does,
        // because waitFor finishes within this function.
        const QByteArray chunk(256 * 1024, '\0');
        connect(&endless, &QTcpServer::newConnection, this, [&] {
            QTcpSocket* socket = endless.nextPendingConnection();
            // The blank line ends the headers. With no length given, the body would end only when
            // the connection closes, so the client can't know the size beforehand and has to count
            // while reading.
            socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            socket->write(chunk);
            // Refills the socket when less than one chunk is waiting. The server so keeps sending
            // without end while holding less than two chunks, 512 KiB, in its own buffer.
            connect(socket, &QTcpSocket::bytesWritten, socket, [socket, &chunk] {
                if (socket->bytesToWrite() < chunk.size())
                    socket->write(chunk);
            });
        });
        Http http;
        QElapsedTimer elapsed;
        elapsed.start();
        // The cap of 2 MiB is reached after eight chunks of 256 KiB.
        QVERIFY_THROWS_EXCEPTION(
            NetworkError,
            test::waitFor(
                http.get(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(endless.serverPort())),
                         20s, {}, 2 * 1024 * 1024)));
        // Half of the 20 s deadline: ending sooner shows that the cap stopped the transfer and not
        // the timeout.
        QVERIFY(elapsed.elapsed() < 10000);
    }
};

QTEST_GUILESS_MAIN(TestHttp)
#include "tst_http.moc"
