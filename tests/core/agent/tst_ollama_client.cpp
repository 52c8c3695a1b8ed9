/*
 * Tests the HTTP client for the Ollama API in three parts: working out the base URL from the
 * OLLAMA_HOST setting, asking for the status, and sending a chat. The two calls treat trouble
 * differently. A status call turns bad answers, timeouts and refused connections into reachable
 * being false, while a chat call throws, with separate exception types for the server's answer,
 * its decoding and the transport. Most cases are table rows, each run against its own test server
 * with one canned answer.
 */
#include "agent/ollama_client.h"
#include "platform/errors.h"
#include "support/ollama_fixtures.h"
#include "support/wait_for.h"

#include <QTest>

using namespace corvena;
using namespace std::chrono_literals;
using corvena::test::CannedAnswer;
using corvena::test::TestHttpServer;

namespace {

// The line breaks fall between JSON tokens, so they are plain whitespace to the parser.
const QByteArray tagsBody = R"({"models": [{"name": "qwen2.5:latest", "model": "qwen2.5:latest",
    "modified_at": "2025-10-03T23:34:03.409490317-07:00", "size": 4683087332, "digest": "a1b2",
    "details": {"format": "gguf", "family": "qwen2", "families": ["qwen2"],
    "parameter_size": "7.6B", "quantization_level": "Q4_K_M"}}]})";

} // namespace

// There is no shared state: each test makes its server as a local before its client, so the client
// is destroyed first.
class TestOllamaClient : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsOllamaHost_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("baseUrl");
        QTest::newRow("unset") << ""
                               << "http://127.0.0.1:11434";
        QTest::newRow("host:port") << "localhost:8080"
                                   << "http://localhost:8080";
        QTest::newRow("host") << "ollama.lan"
                              << "http://ollama.lan:11434";
        QTest::newRow("all interfaces") << "0.0.0.0"
                                        << "http://0.0.0.0:11434";
        QTest::newRow("port only") << ":11435"
                                   << "http://127.0.0.1:11435";
        // A written scheme switches the default port to that scheme's own, 80 for http and 443 for
        // https, instead of 11434.
        QTest::newRow("http url") << "http://10.0.0.2"
                                  << "http://10.0.0.2:80";
        QTest::newRow("https url") << "https://ai.example/"
                                   << "https://ai.example:443";
        QTest::newRow("url with port") << "http://10.0.0.2:9000"
                                       << "http://10.0.0.2:9000";
        // The path is kept but its final slash is dropped, so that a path such as /api/chat can be
        // appended without doubling it.
        QTest::newRow("url with path") << "https://h.example:8443/ollama/"
                                       << "https://h.example:8443/ollama";
        // 99999 is above 65535, the highest port. The host is kept and the port falls back to
        // 11434.
        QTest::newRow("bad port") << "box:99999"
                                  << "http://box:11434";
        QTest::newRow("ipv6 with port") << "[::1]:5000"
                                        << "http://[::1]:5000";
        // The colons belong to the address here, so the last one must not be read as the start of
        // a port. The URL needs brackets that the setting lacks.
        QTest::newRow("ipv6") << "::1"
                              << "http://[::1]:11434";
        QTest::newRow("blanks") << "  127.0.0.1:7000 "
                                << "http://127.0.0.1:7000";
    }
    void readsOllamaHost() {
        QFETCH(QString, host);
        QFETCH(QString, baseUrl);
        QCOMPARE(ollamaBaseUrlFromHost(host), baseUrl);
        // A separate environment object, so the variables of the test process are neither read nor
        // changed. The "unset" row puts in an empty value, which must give the default address.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("OLLAMA_HOST"), host);
        QCOMPARE(ollamaBaseUrl(environment), baseUrl);
    }

    // Reachable means more than a connection: the answer must have status 200 and decode as a
    // model list. Missing parts are accepted down to an empty object, but a part of the wrong
    // type, or a model without a name, counts as not reachable.
    void statusReadsTheTags_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("reachable");
        QTest::newRow("documented tags") << 200 << tagsBody << true;
        QTest::newRow("empty install") << 200 << QByteArray(R"({"models": []})") << true;
        QTest::newRow("empty object") << 200 << QByteArray("{}") << true;
        // The null where a list is usual must not spoil the answer.
        QTest::newRow("older server")
            << 200
            << QByteArray(R"({"models": [{"name": "llama3", "details": {"families": null}}]})")
            << true;
        QTest::newRow("model without name")
            << 200 << QByteArray(R"({"models": [{"size": 1}]})") << false;
        QTest::newRow("numeric name") << 200 << QByteArray(R"({"models": [{"name": 3}]})") << false;
        QTest::newRow("models not array") << 200 << QByteArray(R"({"models": "qwen"})") << false;
        QTest::newRow("model not object") << 200 << QByteArray(R"({"models": ["qwen"]})") << false;
        QTest::newRow("array body") << 200 << QByteArray("[]") << false;
        QTest::newRow("plain text") << 200 << QByteArray("Ollama is running") << false;
        QTest::newRow("500") << 500 << QByteArray(R"({"error": "boom"})") << false;
    }
    void statusReadsTheTags() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, reachable);
        TestHttpServer server;
        server.answer("/api/tags", TestHttpServer::json(status, body));
        OllamaClient client(server.baseUrl().toString());
        // The bad rows also return normally; an exception would fail the test.
        QCOMPARE(test::waitFor(client.status()).reachable, reachable);
        QCOMPARE(server.requests().first().method, QByteArray("GET"));
    }

    void statusGivesUpAfterItsDeadline() {
        TestHttpServer server;
        // An empty object counts as reachable, as the table above shows, so the false below is due
        // to the 200 ms deadline passing long before the 1500 ms answer.
        server.answer("/api/tags", CannedAnswer{200, {}, "{}", 1500ms});
        OllamaClient slow(server.baseUrl().toString(), QStringLiteral("m"), 200ms);
        QVERIFY(!test::waitFor(slow.status()).reachable);
        server.close();
        OllamaClient gone(server.baseUrl().toString());
        QVERIFY(!test::waitFor(gone.status()).reachable);
    }

    void chatSendsTheDocumentedRequest() {
        TestHttpServer server;
        server.answer("/api/chat", test::ollamaChatAnswer(QStringLiteral("  Hello there \n")));
        // The URL ends in a slash, and the target checked below must still be /api/chat with a
        // single one.
        OllamaClient client(server.url(QStringLiteral("/")));
        const QString reply = test::waitFor(
            client.chat({{QStringLiteral("system"), QStringLiteral("Be brief — \"really\"")},
                         {QStringLiteral("user"), QStringLiteral("Hi ☕\nthere")}}));
        // Blanks and line breaks are trimmed from both ends of the model's text.
        QCOMPARE(reply, QStringLiteral("Hello there"));

        const auto& request = server.requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/api/chat"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(QString::fromUtf8(request.body),
                 QStringLiteral(R"({"model":"qwen2.5:latest","stream":false,"messages":[)"
                                "{\"role\":\"system\",\"content\":\"Be brief — \\\"really\\\"\"},"
                                R"({"role":"user","content":"Hi ☕\nthere"}]})"));
    }

    void chatFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error"); // the OllamaException's or DecodeError's text
        // The status decides before the body is looked at: the server's own error text does not
        // appear in the message.
        QTest::newRow("404") << 404
                             << QByteArray(R"({"error": "model 'qwen2.5:latest' not found"})")
                             << "Ollama returned HTTP 404";
        QTest::newRow("500") << 500 << QByteArray("{}") << "Ollama returned HTTP 500";
        QTest::newRow("empty message")
            << 200 << QByteArray(R"({"message": {}})") << "Ollama response had no message content";
        QTest::newRow("no message")
            << 200 << QByteArray(R"({"done": true})") << "Ollama response had no message content";
        // A null content is treated like a missing one, while a number in the next row is reported
        // as a wrong type.
        QTest::newRow("null content") << 200 << QByteArray(R"({"message": {"content": null}})")
                                      << "Ollama response had no message content";
        QTest::newRow("numeric content")
            << 200 << QByteArray(R"({"message": {"content": 5}})") << "\"content\" is not a text";
        QTest::newRow("message text")
            << 200 << QByteArray(R"({"message": "hi"})") << "\"message\" is not a JSON object";
        // The "<" already breaks the JSON, so the position given is the first byte.
        QTest::newRow("not json") << 200 << QByteArray("<html>")
                                  << "the model server's answer is not JSON (byte 1)";
        // The brackets are balanced, so depth is the sole problem: 5000 arrays inside one object
        // make 5001 levels against a limit of 64. The limit keeps such an answer from driving a
        // recursive parser ever deeper.
        QTest::newRow("nested too deep")
            << 200 << "{\"message\": " + QByteArray(5000, '[') + QByteArray(5000, ']') + "}"
            << "the model server's answer is nested deeper than 64 levels";
    }
    void chatFailures() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        TestHttpServer server;
        server.answer("/api/chat", TestHttpServer::json(status, body));
        OllamaClient client(server.baseUrl().toString());
        // Either exception type is accepted and the text tells the cases apart. Any other type is
        // not caught here and so fails the row.
        try {
            test::waitFor(client.chat({{QStringLiteral("user"), QStringLiteral("hi")}}));
            QFAIL("chat succeeded");
        } catch (const OllamaException& e) {
            QCOMPARE(e.message(), error);
        } catch (const DecodeError& e) {
            QCOMPARE(e.message(), error);
        }
    }

    void chatTimeOutAndRefusalAreNotOllamaErrors() {
        TestHttpServer server;
        server.answer("/api/chat", CannedAnswer{200, {}, "{}", 1500ms});
        // The third argument is the status deadline and the fourth the chat deadline. With 3 s and
        // 200 ms, a chat that used the wrong one would get the 1500 ms answer and complain about
        // missing content instead of timing out.
        OllamaClient slow(server.baseUrl().toString(), QStringLiteral("m"), 3s, 200ms);
        QVERIFY_THROWS_EXCEPTION(TimeoutError, test::waitFor(slow.chat({})));
        server.close();
        OllamaClient gone(server.baseUrl().toString());
        // Transport errors keep their own types, so a caller that wants one message for every
        // failure has to catch more than OllamaException.
        QVERIFY_THROWS_EXCEPTION(NetworkError, test::waitFor(gone.chat({})));
    }
};

// Runs the tests under a QCoreApplication, as they need an event loop but no windows.
QTEST_GUILESS_MAIN(TestOllamaClient)
#include "tst_ollama_client.moc"
