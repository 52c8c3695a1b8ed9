// `corvena serve` as its own process, over real HTTP on 127.0.0.1, with a test model server for
// briefs. Plans are a scene or three of a second or a few, rendered with FFmpeg.
#include "json/json_fields.h"
#include "platform/http.h"
#include "platform/platform_profile.h"
#include "support/child_processes.h"
#include "support/isolated_environment.h"
#include "support/ollama_fixtures.h"
#include "support/wait_for.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <sys/stat.h>

#include <memory>

using namespace corvena;
using test::childrenOf;

namespace {

// A single one-second scene, for tests that need a job to finish soon or just need a valid body to
// post.
const QByteArray shortPlan =
    R"({"plan": [{"title": "One", "headline": "Hi", "seconds": 1}], "runtime": "ffmpeg", "jobs": 1})";
// Three five-second scenes, so a job made from it can still be rendering when a test cancels it or
// ends the server. It also serves as the body that differs from shortPlan in the idempotency test.
const QByteArray longPlan =
    R"({"plan": [{"headline": "First", "seconds": 5}, {"headline": "Second", "seconds": 5},
                 {"headline": "Third", "seconds": 5}], "runtime": "ffmpeg", "jobs": 1})";

} // namespace

// Each test gets a fresh environment, model server and `corvena serve` process from init(), and
// cleanup() takes them down again. The helpers talk to whichever server m_port names, with the
// token in m_token, so a test can restart the server or point m_port at another one and go on
// using send(), create() and job() unchanged.
class TestCorvenaServe : public QObject {
    Q_OBJECT

private:
    // Supplies the config and data homes the paths below are built from, so it is made before the
    // processes start and released after they have stopped.
    std::unique_ptr<test::IsolatedEnvironment> m_env;
    // Stands in for the model server; the serve process finds it through OLLAMA_HOST.
    std::unique_ptr<test::TestHttpServer> m_ollama;
    // Null while no server is owned here: after stopServer(), after the kill in the restart test,
    // or once a test has moved it out.
    std::unique_ptr<QProcess> m_server;
    // Standard error of the latest server, read only until its listening line was seen. Later
    // output is not collected, so checks on this are checks on the startup messages.
    QByteArray m_serverErrors;
    // Port the helpers send to; 0 means the listening line has not been read yet.
    int m_port = 0;
    // Set once per test in init(). It stays valid across server restarts within a test, since the
    // tests reuse it after startServer().
    QByteArray m_token;
    Http m_http;

    // Starts `corvena serve` with the arguments (by default --port 0: any free port) and reads
    // the port it listens on.
    void startServer(const QStringList& arguments = {QStringLiteral("--port"),
                                                     QStringLiteral("0")}) {
        // Without this, the listening line of an earlier server would match at once and give its
        // old port.
        m_serverErrors.clear();
        m_server = std::make_unique<QProcess>();
        m_server->setProgram(QStringLiteral(CORVENA_CLI));
        m_server->setArguments(QStringList{QStringLiteral("serve")} + arguments);
        m_server->setProcessChannelMode(QProcess::SeparateChannels);
        test::endWithTest(*m_server);
        m_server->start();
        QVERIFY(m_server->waitForStarted());
        // The address part takes any dotted number, so the same pattern works with --listen
        // 127.0.0.2. Requiring "/v1" after the digits keeps a port that arrived in two pieces from
        // being read short: "…:345" does not match until "67/v1" has followed.
        static const QRegularExpression listening(
            QStringLiteral("listening on http://[0-9.]+:(\\d+)/v1"));
        QElapsedTimer timer;
        timer.start();
        m_port = 0;
        while (m_port == 0 && timer.elapsed() < 20000) {
            // QProcess waits on standard output by default, so this may use its full 100 ms;
            // standard error is buffered meanwhile and read on the next line. A timeout just means
            // another round.
            m_server->waitForReadyRead(100);
            m_serverErrors += m_server->readAllStandardError();
            // Matched against all the text so far, not the last piece, because the line can be
            // split between reads.
            const auto match = listening.match(QString::fromUtf8(m_serverErrors));
            if (match.hasMatch())
                m_port = match.captured(1).toInt();
            // A server that exits at startup fails the test at once with its own message, instead
            // of after the 20 seconds.
            QVERIFY2(m_server->state() == QProcess::Running, m_serverErrors.constData());
        }
        QVERIFY2(m_port > 0, m_serverErrors.constData());
    }

    // Does nothing when no server is owned, so cleanup() can call it whatever the test did with
    // m_server.
    void stopServer() {
        if (!m_server)
            return;
        test::stopProcess(*m_server);
        m_server.reset();
    }

    // Asks a second, short-lived process for the token rather than reading the file, and trims the
    // line end so the result can go straight into a header.
    QByteArray printedToken() {
        QProcess print;
        print.start(QStringLiteral(CORVENA_CLI),
                    {QStringLiteral("serve"), QStringLiteral("--print-token")});
        print.waitForFinished(20000);
        return print.readAllStandardOutput().trimmed();
    }

    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
    }

    // Sends one request and waits for the complete answer, which for an event stream means until
    // the server ends it. The token is added after the caller's headers unless authorised is
    // false; tests of refusals pass false and give their own Authorization header or none.
    HttpResponse send(const QByteArray& method, const QString& path, const QByteArray& body = {},
                      HttpHeaders headers = {}, bool authorised = true) {
        HttpRequest request;
        request.method = method;
        request.url = url(path);
        request.body = body;
        if (authorised)
            headers << std::pair<QByteArray, QByteArray>("Authorization", "Bearer " + m_token);
        if (!body.isEmpty())
            headers << std::pair<QByteArray, QByteArray>("Content-Type", "application/json");
        request.headers = headers;
        // Room for a whole rendered video, which the file route returns as one body.
        request.maxBodyBytes = 64 * 1024 * 1024;
        // The outer wait is ten seconds longer than the request's own limit, so that limit runs
        // out first.
        return test::waitFor(m_http.send(std::move(request), std::chrono::seconds(120)),
                             std::chrono::seconds(130));
    }

    // For answers known to be JSON: parse throws on anything else.
    static Json jsonOf(const HttpResponse& response) {
        return Json::parse(response.body.toStdString());
    }

    // Posts a job and returns its id, or a null string for any status but 202, after logging the
    // answer so the reason shows in the test output.
    QString create(const QByteArray& body, HttpHeaders headers = {}) {
        const HttpResponse created = send("POST", QStringLiteral("/v1/videos"), body, headers);
        if (created.status != 202)
            qWarning("%s", created.body.constData());
        return created.status == 202
                   ? QString::fromStdString(jsonOf(created)["id"].get<std::string>())
                   : QString();
    }

    // The status is not looked at, so this is for ids that exist; an error answer has no "state"
    // or "step" to read.
    Json job(const QString& id) { return jsonOf(send("GET", QStringLiteral("/v1/videos/") + id)); }

    // Polls until the job is in one of its three final states and returns that last answer, so
    // callers can check the result without asking again. It accepts failure and cancellation too:
    // the caller compares the state.
    Json waitForEnd(const QString& id) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 120000) {
            const Json now = job(id);
            const std::string state = now["state"].get<std::string>();
            if (state == "done" || state == "failed" || state == "cancelled")
                return now;
            // qWait keeps this process's event loop running between polls; m_ollama lives in this
            // process.
            QTest::qWait(50);
        }
        // Ends the whole test program, which is why no value has to be returned here.
        qFatal("the job %s did not end", qPrintable(id));
    }

    // Waits until the job's step begins with the text, whatever follows it. After 60 seconds it
    // returns without failing, and the caller's next checks decide. It polls faster than
    // waitForEnd() because a step can pass quickly.
    void waitForStep(const QString& id, const QString& start) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 60000 &&
               !QString::fromStdString(job(id)["step"].get<std::string>()).startsWith(start))
            QTest::qWait(20);
    }

    // Where the server keeps one job's files. The cancel test also checks that this folder exists
    // for a finished job, which gives the checks that it is gone their meaning.
    QString jobFolder(const QString& id) const {
        return m_env->dataHome() + QStringLiteral("/Corvena/Corvena Studio/jobs/") + id;
    }

    // Names of the files renders have left in the shared render folder. An absent folder gives an
    // empty list as well.
    QStringList renderFolderFiles() const {
        const QString dir =
            PlatformProfile::host().mediaFolderPath(QProcessEnvironment::systemEnvironment()) +
            QStringLiteral("/render");
        QStringList files = QDir(dir).entryList(QDir::Files);
        // The lock file is no render's output, so its presence must not count as something left
        // behind.
        files.removeAll(QStringLiteral("render.lock"));
        return files;
    }

private Q_SLOTS:
    // Runs before each test. The order matters: the server inherits this process's environment
    // when it starts, so the isolated environment and OLLAMA_HOST have to be in place first.
    void init() {
        m_env = std::make_unique<test::IsolatedEnvironment>();
        m_ollama = std::make_unique<test::TestHttpServer>();
        qputenv("OLLAMA_HOST", m_ollama->baseUrl().toString().toUtf8());
        m_serverErrors.clear();
        startServer();
        m_token = printedToken();
    }
    // Runs after each test, failed ones included. The server goes first, so it is no longer using
    // the model server or the folders when those are released.
    void cleanup() {
        stopServer();
        qunsetenv("OLLAMA_HOST");
        m_ollama.reset();
        m_env.reset();
    }

    // The second call to printedToken() is a new process, so an equal answer shows the token is
    // kept and not made again on each start.
    void theTokenIsMadeOnceAndKeptPrivate() {
        QCOMPARE(m_token.size(), 64);
        const QString file = m_env->configHome() + QStringLiteral("/Corvena/serve-token");
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &info), 0);
        // The mask drops the file type bits: a regular file with mode 0100600 leaves 0600,
        // readable and writable by its owner alone.
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
        QCOMPARE(printedToken(), m_token);
        QVERIFY(!m_serverErrors.contains(m_token));
    }

    // Runs the CLI to its end and returns the exit code, with trimmed standard output if asked
    // for. Qt Test does not run it as a test, because it takes an argument.
    int corvena(const QStringList& arguments, QByteArray* out = nullptr) {
        QProcess process;
        process.start(QStringLiteral(CORVENA_CLI), arguments);
        process.waitForFinished(20000);
        if (out)
            *out = process.readAllStandardOutput().trimmed();
        return process.exitCode();
    }

    void theSettingsChooseThePortAndConcurrency() {
        // Listening on port 0 makes the system pick a free port; closing the probe frees that
        // number for the server to take below.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const int free = probe.serverPort();
        probe.close();
        // Port 0 is refused as a setting, although --port 0 is accepted on the command line. Both
        // refusals are expected as exit code 2.
        QCOMPARE(corvena({"settings", "set", "serve-port", "0"}), 2);
        QCOMPARE(corvena({"settings", "set", "serve-concurrency", "17"}), 2);
        QCOMPARE(corvena({"settings", "set", "serve-port", QString::number(free)}), 0);
        QCOMPARE(corvena({"settings", "set", "serve-concurrency", "2"}), 0);
        QByteArray shown;
        QCOMPARE(corvena({"settings", "get", "serve-concurrency"}, &shown), 0);
        QCOMPARE(shown, QByteArray("2"));
        // The running server was started with --port 0 before the settings changed, so a new one
        // is needed to see them.
        stopServer();
        // The empty list replaces the default arguments. With --port 0 still there, the port would
        // not come from the settings.
        startServer(QStringList());
        QVERIFY2(m_port == free, m_serverErrors.constData());
        QVERIFY2(m_serverErrors.contains("2 at a time"), m_serverErrors.constData());
        QCOMPARE(send("GET", QStringLiteral("/v1/videos")).status, 200);
        // An address other than the loopback is only taken when asked for, and must be one.
        QCOMPARE(corvena({"serve", "--listen", "not-an-address"}), 2);
    }

    // Only 127.0.0.1 unless --listen names another address.
    void onlyTheAddressAskedFor() {
        QTcpSocket other;
        other.connectToHost(QStringLiteral("127.0.0.2"), quint16(m_port));
        QVERIFY(!other.waitForConnected(2000));
        stopServer();
        startServer({QStringLiteral("--listen"), QStringLiteral("127.0.0.2"),
                     QStringLiteral("--port"), QStringLiteral("0")});
        QVERIFY(m_serverErrors.contains("listening on http://127.0.0.2:"));
        // The other way round: naming an address replaces the default and does not add to it.
        QTcpSocket first;
        first.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_port));
        QVERIFY(!first.waitForConnected(2000));
        // Built by hand because url() and send() use 127.0.0.1.
        HttpRequest request;
        request.url = QUrl(QStringLiteral("http://127.0.0.2:%1/v1/videos").arg(m_port));
        request.headers = {{"Authorization", "Bearer " + m_token}};
        const HttpResponse answer =
            test::waitFor(m_http.send(std::move(request), std::chrono::seconds(20)));
        QCOMPARE(answer.status, 200);
    }

    void everyRequestWithoutTheTokenIs401_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("authorization");
        QTest::newRow("no token") << QByteArray("GET") << "/v1/videos" << QByteArray();
        // The right scheme with a wrong value, so checking the scheme alone is not enough to pass.
        QTest::newRow("wrong token") << QByteArray("GET") << "/v1/videos"
                                     << QByteArray("Bearer 0123456789abcdef0123456789abcdef");
        QTest::newRow("another scheme")
            << QByteArray("GET") << "/v1/videos" << QByteArray("Basic dXNlcjpwYXNz");
        QTest::newRow("a create") << QByteArray("POST") << "/v1/videos" << QByteArray();
        QTest::newRow("the document") << QByteArray("GET") << "/v1/openapi.json" << QByteArray();
        // Expected as 401 and not 404: the token is checked before the path, so a caller without
        // it cannot learn which paths exist.
        QTest::newRow("a path that does not exist")
            << QByteArray("GET") << "/v1/secrets" << QByteArray();
        QTest::newRow("a delete") << QByteArray("DELETE") << "/v1/videos/vid_0" << QByteArray();
    }
    void everyRequestWithoutTheTokenIs401() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, authorization);
        HttpHeaders headers;
        if (!authorization.isEmpty())
            headers << std::pair<QByteArray, QByteArray>("Authorization", authorization);
        // The create carries a plan that would be accepted with the token, so the missing token is
        // the one reason to refuse it. The final false keeps send() from adding the real one.
        const HttpResponse answer =
            send(method, path, method == "POST" ? shortPlan : QByteArray(), headers, false);
        QCOMPARE(answer.status, 401);
        QCOMPARE(jsonOf(answer)["error"]["code"].get<std::string>(), std::string("unauthorized"));
        QCOMPARE(answer.header("WWW-Authenticate"), QByteArray("Bearer realm=\"corvena\""));
        // Nothing was queued.
        QCOMPARE(jsonOf(send("GET", QStringLiteral("/v1/videos")))["videos"].size(), size_t(0));
    }

    void refusalsAreJsonErrors_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        // Text that does not parse is 400, while the next row parses but holds a plan with a wrong
        // type and is 422.
        QTest::newRow("not JSON") << QByteArray("POST") << "/v1/videos" << QByteArray("{plan")
                                  << 400 << "invalid_json";
        QTest::newRow("a plan corvena render refuses")
            << QByteArray("POST") << "/v1/videos" << QByteArray(R"({"plan": [{"seconds": "x"}]})")
            << 422 << "invalid_request";
        QTest::newRow("unknown video")
            << QByteArray("GET") << "/v1/videos/vid_nothing" << QByteArray() << 404 << "not_found";
        // The dot keeps this from being taken as an id, yet the client sees the same 404 and code
        // as for an unknown one.
        QTest::newRow("an id no route takes")
            << QByteArray("GET") << "/v1/videos/a.b" << QByteArray() << 404 << "not_found";
        QTest::newRow("unknown path")
            << QByteArray("GET") << "/v2/videos" << QByteArray() << 404 << "not_found";
        QTest::newRow("wrong method")
            << QByteArray("PUT") << "/v1/videos" << QByteArray("{}") << 405 << "method_not_allowed";
        // A limit below 1 is refused, not raised to a usable value.
        QTest::newRow("bad limit") << QByteArray("GET") << "/v1/videos?limit=0" << QByteArray()
                                   << 400 << "invalid_parameter";
    }
    // Each refusal has the same shape, an "error" object with a fixed code for programs and a
    // message for people. The code is compared exactly, the message only for being there.
    void refusalsAreJsonErrors() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, code);
        const HttpResponse answer = send(method, path, body);
        QCOMPARE(answer.status, status);
        QVERIFY(answer.header("Content-Type").startsWith("application/json"));
        const Json error = jsonOf(answer)["error"];
        QCOMPARE(QString::fromStdString(error["code"].get<std::string>()), code);
        QVERIFY(!error["message"].get<std::string>().empty());
        // The server goes on.
        QCOMPARE(send("GET", QStringLiteral("/v1/videos")).status, 200);
    }

    // Raw sockets: a client that sends a body past the limit is answered before it has sent it
    // all, by its Content-Length or, chunked, once the limit is passed.
    void anOversizedBodyIs413_data() {
        QTest::addColumn<bool>("chunked");
        QTest::newRow("Content-Length") << false;
        QTest::newRow("chunked") << true;
    }
    // Written on a raw socket because the answer has to be read while the body is still being
    // sent.
    void anOversizedBodyIs413() {
        QFETCH(bool, chunked);
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_port));
        QVERIFY(socket.waitForConnected(5000));
        // 1,228,800 bytes, which the loop sends in at most 19 pieces of 65,536.
        const qint64 size = 1200 * 1024;
        QByteArray head = "POST /v1/videos HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                          m_token + "\r\nContent-Type: application/json\r\n";
        // With Content-Length the server can refuse from the headers alone; a chunked body
        // announces no size, so it has to count what arrives.
        head += chunked ? QByteArray("Transfer-Encoding: chunked\r\n\r\n")
                        : "Content-Length: " + QByteArray::number(size) + "\r\n\r\n";
        socket.write(head);
        const QByteArray piece(64 * 1024, 'a');
        QByteArray answer;
        // Stops as soon as the answer's headers are complete or the connection is gone, since a
        // server that has refused need not read the rest.
        for (qint64 sent = 0; sent < size && socket.state() == QAbstractSocket::ConnectedState &&
                              !answer.contains("\r\n\r\n");
             sent += piece.size()) {
            // A chunk is its size in hex, a line end, the data and a line end: 65,536 bytes go out
            // as "10000", then the piece. The closing zero-size chunk is never sent, so an answer
            // cannot depend on the body being complete.
            socket.write(chunked ? QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n"
                                 : piece);
            socket.waitForBytesWritten(1000);
            if (socket.waitForReadyRead(10))
                answer += socket.readAll();
        }
        QElapsedTimer timer;
        timer.start();
        // "}}" closes the error object and the object around it, so it marks the end of the JSON
        // body. Its headers may have come alone in the loop above.
        while (!answer.contains("}}") && timer.elapsed() < 5000 &&
               socket.state() == QAbstractSocket::ConnectedState) {
            socket.waitForReadyRead(100);
            answer += socket.readAll();
        }
        // Takes what was already received when the connection closed, which the loop's condition
        // would leave unread.
        answer += socket.readAll();
        QVERIFY2(answer.startsWith("HTTP/1.1 413 "), answer.constData());
        QVERIFY(answer.contains(R"({"error":{"code":"body_too_large")"));
        QCOMPARE(jsonOf(send("GET", QStringLiteral("/v1/videos")))["videos"].size(), size_t(0));
    }

    // The key is bound to the body it first came with. Repeating both gives the first job again,
    // marked as a replay; the same key with another plan is refused with 422, and the list still
    // holds one job.
    void theSameIdempotencyKeyMakesOneJob() {
        const HttpHeaders key{{"Idempotency-Key", "order-42"}};
        const HttpResponse first = send("POST", QStringLiteral("/v1/videos"), shortPlan, key);
        const HttpResponse again = send("POST", QStringLiteral("/v1/videos"), shortPlan, key);
        QCOMPARE(first.status, 202);
        QCOMPARE(again.status, 202);
        QCOMPARE(jsonOf(again)["id"].get<std::string>(), jsonOf(first)["id"].get<std::string>());
        QCOMPARE(again.header("Location"), first.header("Location"));
        QCOMPARE(again.header("Idempotent-Replayed"), QByteArray("true"));
        const HttpResponse other = send("POST", QStringLiteral("/v1/videos"), longPlan, key);
        QCOMPARE(other.status, 422);
        QCOMPARE(jsonOf(other)["error"]["code"].get<std::string>(),
                 std::string("idempotency_key_reused"));
        QCOMPARE(jsonOf(send("GET", QStringLiteral("/v1/videos")))["videos"].size(), size_t(1));
    }

    void aPlanIsFollowedToDoneAndFetchedByRange() {
        // Follows one job through its whole life: the 202 answer, the event stream, the file by
        // ranges, the signed address and the captions. Later parts use the id, the file path and
        // the last event found by the earlier ones.
        const HttpResponse created = send("POST", QStringLiteral("/v1/videos"), shortPlan);
        QCOMPARE(created.status, 202);
        const Json queued = jsonOf(created);
        const QString id = QString::fromStdString(queued["id"].get<std::string>());
        QCOMPARE(queued["state"].get<std::string>(), std::string("queued"));
        QVERIFY(!queued["created_at"].get<std::string>().empty());
        QCOMPARE(created.header("Location"), ("/v1/videos/" + id).toUtf8());

        // The stream ends by itself with the final state.
        const HttpResponse events = send("GET", QStringLiteral("/v1/videos/%1/events").arg(id));
        QCOMPARE(events.status, 200);
        QVERIFY(events.header("Content-Type").startsWith("text/event-stream"));
        QStringList kinds;
        QList<double> progress;
        Json last;
        // Reads the event stream line by line: the name follows the 7 characters of "event: " and
        // the JSON follows the 6 of "data: ". Blank separator lines match neither.
        for (const QByteArray& block : events.body.split('\n')) {
            if (block.startsWith("event: "))
                kinds << QString::fromUtf8(block.mid(7));
            if (block.startsWith("data: ")) {
                last = Json::parse(block.mid(6).toStdString());
                progress << last["progress"].get<double>();
            }
        }
        QVERIFY2(kinds.size() >= 2, events.body.constData());
        QCOMPARE(kinds.last(), QStringLiteral("done"));
        // Everything before the last event is progress: with progress, progress, done, the first
        // two are counted and 2 equals 3 - 1.
        QVERIFY(kinds.mid(0, kinds.size() - 1).count(QStringLiteral("progress")) ==
                kinds.size() - 1);
        // Progress may repeat a value but must not go back.
        for (qsizetype i = 1; i < progress.size(); ++i)
            QVERIFY(progress[i] >= progress[i - 1]);
        QCOMPARE(last["progress"].get<double>(), 1.0);
        const Json result = last["result"];
        const QString file = QString::fromStdString(result["file"].get<std::string>());
        // The result names a path on this machine, so the reported size and the served bytes can
        // be compared with the file itself.
        QCOMPARE(result["bytes"].get<qint64>(), QFileInfo(file).size());
        QVERIFY(result["length"].get<double>() >= 1);

        QFile video(file);
        QVERIFY(video.open(QIODevice::ReadOnly));
        const QByteArray whole = video.readAll();
        const QString path = QStringLiteral("/v1/videos/%1/file").arg(id);
        const HttpResponse all = send("GET", path);
        QCOMPARE(all.status, 200);
        QCOMPARE(all.header("Accept-Ranges"), QByteArray("bytes"));
        QCOMPARE(all.header("Content-Type"), QByteArray("video/mp4"));
        QVERIFY(all.body == whole);
        // Both ends of a range are included, so 0-99 is 100 bytes.
        const HttpResponse head = send("GET", path, {}, {{"Range", "bytes=0-99"}});
        QCOMPARE(head.status, 206);
        QCOMPARE(head.header("Content-Range"),
                 QByteArray("bytes 0-99/") + QByteArray::number(whole.size()));
        QVERIFY(head.body == whole.left(100));
        // No first position means a suffix: the last 10 bytes.
        const HttpResponse tail = send("GET", path, {}, {{"Range", "bytes=-10"}});
        QCOMPARE(tail.status, 206);
        QVERIFY(tail.body == whole.right(10));
        const HttpResponse middle = send("GET", path, {}, {{"Range", "bytes=1000-"}});
        QVERIFY(middle.body == whole.mid(1000));
        // Positions start at 0, so a range starting at the size begins one past the last byte. The
        // 416 answer gives the size in place of a range.
        const HttpResponse outside =
            send("GET", path, {}, {{"Range", "bytes=" + QByteArray::number(whole.size()) + "-"}});
        QCOMPARE(outside.status, 416);
        QCOMPARE(outside.header("Content-Range"), "bytes */" + QByteArray::number(whole.size()));

        // The signed address plays without the token, by ranges too; nothing else opens.
        const QString signedPath =
            QString::fromStdString(last["links"]["file_url"].get<std::string>());
        const HttpResponse played = send("GET", signedPath, {}, {{"Range", "bytes=0-99"}}, false);
        QCOMPARE(played.status, 206);
        QVERIFY(played.body == whole.left(100));
        // Puts an extra 0 before the signature, so it differs from the real one whatever that was.
        QCOMPARE(send("GET",
                      QString(signedPath)
                          .replace(QLatin1String("signature="), QLatin1String("signature=0")),
                      {}, {}, false)
                     .status,
                 401);
        const qint64 past = QDateTime::currentSecsSinceEpoch() - 10;
        // Signs an expiry ten seconds gone: HMAC-SHA256 over the id, a line feed and the expiry,
        // with the token's text as key, in hex. With the signature made this way, the refusal is
        // to come from the time and not from a bad signature.
        const QByteArray expired =
            QMessageAuthenticationCode::hash(id.toUtf8() + "\n" + QByteArray::number(past), m_token,
                                             QCryptographicHash::Sha256)
                .toHex();
        QCOMPARE(send("GET",
                      path + QStringLiteral("?expires=%1&signature=%2")
                                 .arg(past)
                                 .arg(QString::fromLatin1(expired)),
                      {}, {}, false)
                     .status,
                 401);
        // Only the query is taken from the signed address and put on the job's own path: a
        // signature for the file must not open the job.
        QCOMPARE(send("GET", QStringLiteral("/v1/videos/%1?%2").arg(id, signedPath.section('?', 1)),
                      {}, {}, false)
                     .status,
                 401);

        const HttpResponse srt = send("GET", QStringLiteral("/v1/videos/%1/captions.srt").arg(id));
        QCOMPARE(srt.status, 200);
        QVERIFY2(srt.body.startsWith("1\n00:00:00,000 --> "), srt.body.constData());
        QVERIFY(srt.body.contains("Hi"));
        const HttpResponse vtt = send("GET", QStringLiteral("/v1/videos/%1/captions.vtt").arg(id));
        QVERIFY(vtt.body.startsWith("WEBVTT"));
    }

    // The model's answer is set before the job is created, since planning may ask for it at once.
    void aBriefIsPlannedByTheModelServer() {
        m_ollama->answer("/api/chat",
                         test::ollamaChatAnswer(QStringLiteral(
                             R"([{"title": "Bees", "headline": "Bees", "seconds": 1}])")));
        const QString id = create(R"({"brief": "Why bees matter", "runtime": "ffmpeg"})");
        const Json done = waitForEnd(id);
        QCOMPARE(done["state"].get<std::string>(), std::string("done"));
        // Message 1, after the one that opens the chat, carries the brief.
        QCOMPARE(test::chatMessages(m_ollama->requests().first())[1]["content"].get<std::string>(),
                 std::string("Brief: Why bees matter"));
        QCOMPARE(done["request"]["brief"].get<std::string>(), std::string("Why bees matter"));
        // The headline exists only in the model's answer, so finding it in the captions shows that
        // its plan is what was rendered.
        const HttpResponse srt = send("GET", QStringLiteral("/v1/videos/%1/captions.srt").arg(id));
        QVERIFY(srt.body.contains("Bees"));
    }

    // Relies on the default of one job at a time, which keeps the second job queued until the
    // first is cancelled.
    void cancellingARunningJobStartsTheNext() {
        const QString running = create(longPlan);
        const QString next = create(shortPlan);
        waitForStep(running, QStringLiteral("Rendering scene"));
        QCOMPARE(job(next)["state"].get<std::string>(), std::string("queued"));
        const qint64 pid = m_server->processId();
        // A tool of the render is running (the step is said just before each tool starts).
        QTRY_VERIFY_WITH_TIMEOUT(!childrenOf(pid).isEmpty(), 10000);

        // DELETE has two meanings: on a job that has not ended it cancels and answers 200 with the
        // job, and on a finished one, further down, it removes the job and answers 204.
        const HttpResponse cancelled = send("DELETE", QStringLiteral("/v1/videos/") + running);
        QCOMPARE(cancelled.status, 200);
        QCOMPARE(jsonOf(cancelled)["state"].get<std::string>(), std::string("cancelled"));
        // Within a second: the render's tools are gone and so are its files.
        QElapsedTimer timer;
        timer.start();
        bool stopped = false;
        while (!stopped && timer.elapsed() < 1000) {
            // The next job may already be writing its own files to the same folder, so its leaving
            // the queue counts as well as an empty folder.
            stopped = renderFolderFiles().isEmpty() || job(next)["state"] != "queued";
            QTest::qWait(20);
        }
        QVERIFY2(stopped, qPrintable(renderFolderFiles().join(QLatin1Char(' '))));
        QVERIFY(!QFileInfo::exists(jobFolder(running)));
        const Json done = waitForEnd(next);
        QCOMPARE(done["state"].get<std::string>(), std::string("done"));
        // The cancelled job keeps its record while its folder stays gone, also after another job
        // has run.
        QCOMPARE(job(running)["state"].get<std::string>(), std::string("cancelled"));
        QVERIFY(!QFileInfo::exists(jobFolder(running)));

        // A finished job goes with its files.
        QVERIFY(QFileInfo::exists(jobFolder(next)));
        QCOMPARE(send("DELETE", QStringLiteral("/v1/videos/") + next).status, 204);
        QCOMPARE(send("GET", QStringLiteral("/v1/videos/") + next).status, 404);
        QVERIFY(!QFileInfo::exists(jobFolder(next)));
    }

    void aRestartMidQueueLosesNothing_data() {
        QTest::addColumn<bool>("killed");
        QTest::newRow("stopped") << false;
        QTest::newRow("killed") << true;
    }
    // One job is rendering and two are waiting when the server ends. The interrupted one is
    // reported as failed and not run again; the waiting ones are picked up by the new process
    // without being sent again.
    void aRestartMidQueueLosesNothing() {
        QFETCH(bool, killed);
        const QString first = create(longPlan);
        const QString second = create(shortPlan);
        const QString third = create(shortPlan);
        waitForStep(first, QStringLiteral("Rendering scene"));
        if (killed) {
            // Killed outright, the server cannot record anything on its way out, so the new one
            // has to work out the interruption from what was stored earlier.
            m_server->kill();
            m_server->waitForFinished(5000);
            m_server.reset();
        } else {
            stopServer();
        }
        // The new server has another port, which startServer() puts in m_port for the requests
        // below.
        startServer();
        // Newest first, every job there; the one that ran when the server ended failed.
        const Json listed = jsonOf(send("GET", QStringLiteral("/v1/videos")));
        QCOMPARE(listed["videos"].size(), size_t(3));
        QCOMPARE(QString::fromStdString(listed["videos"][0]["id"].get<std::string>()), third);
        QCOMPARE(QString::fromStdString(listed["videos"][2]["id"].get<std::string>()), first);
        const Json interrupted = job(first);
        QCOMPARE(interrupted["state"].get<std::string>(), std::string("failed"));
        QCOMPARE(interrupted["error"].get<std::string>(), std::string("interrupted"));
        QVERIFY(!QFileInfo::exists(jobFolder(first)));
        QCOMPARE(waitForEnd(second)["state"].get<std::string>(), std::string("done"));
        QCOMPARE(waitForEnd(third)["state"].get<std::string>(), std::string("done"));
    }

    void serveProcessesAndMcpShareOneQueue() {
        // A second serve and an assistant's corvena mcp on the same data folder's store.
        const std::unique_ptr<QProcess> first = std::move(m_server);
        // Kept because startServer() overwrites m_port. The first process was moved out of
        // m_server for the same reason: the new one would replace and destroy it.
        const int firstPort = m_port;
        startServer();
        const int secondPort = m_port;
        QProcess mcp;
        mcp.setProgram(QStringLiteral(CORVENA_CLI));
        mcp.setArguments({QStringLiteral("mcp")});
        test::endWithTest(mcp);
        mcp.start();
        QVERIFY(mcp.waitForStarted());
        // MCP over standard input takes one JSON-RPC message per line, so the closing line feed is
        // part of the message.
        mcp.write(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"make_video",)"
                  R"("arguments":{"plan":[{"headline":"Hi","seconds":1}],"runtime":"ffmpeg"}}})"
                  "\n");
        // Loops until a whole line is there, as the answer may come in pieces; ten seconds without
        // output end it.
        while (!mcp.canReadLine() && mcp.waitForReadyRead(10000)) {
        }
        const QByteArray line = mcp.readLine();
        // Parsed without exceptions, so an empty or broken line becomes a value that is no object
        // and the check below fails with the line shown.
        const Json made = Json::parse(line.toStdString(), nullptr, false);
        QVERIFY2(made.is_object() && made.contains("result") &&
                     made["result"].contains("structuredContent"),
                 line.constData());
        QStringList ids{
            json::toQString(made.at("result").at("structuredContent").at("id").get<std::string>())};
        // The next three jobs go to the first server, which makes four in the queue with the one
        // from MCP.
        m_port = firstPort;
        for (int i = 0; i < 3; ++i)
            ids << create(shortPlan);
        // create() returns a null string when a job was refused.
        QVERIFY(!ids.contains(QString()));
        // Each is done once, with its file, whichever process made it, and is served by both.
        for (const QString& id : std::as_const(ids))
            QCOMPARE(waitForEnd(id)["state"].get<std::string>(), std::string("done"));
        // Both servers are asked about the same four ids, so each also has to serve files it may
        // not have rendered.
        for (const int port : {firstPort, secondPort}) {
            m_port = port;
            const Json listed = jsonOf(send("GET", QStringLiteral("/v1/videos?limit=10")));
            QStringList seen;
            for (const Json& job : listed["videos"])
                seen << json::toQString(job["id"].get<std::string>());
            for (const QString& id : std::as_const(ids)) {
                QVERIFY2(seen.contains(id), qPrintable(id));
                const HttpResponse file = send("GET", QStringLiteral("/v1/videos/%1/file").arg(id));
                QCOMPARE(file.status, 200);
                QCOMPARE(qint64(file.body.size()), job(id)["result"]["bytes"].get<qint64>());
            }
        }
        // The end of its input is what tells the MCP process to finish, so it is waited for and
        // not stopped.
        mcp.closeWriteChannel();
        QVERIFY(mcp.waitForFinished(20000));
        // Stopped here because cleanup() only knows the second server, now in m_server.
        test::stopProcess(*first);
    }

    void pagesAreNewestFirst() {
        QStringList ids;
        // Prepending gives the order the list should have: ids[0] is the newest and ids[2] the
        // oldest.
        for (int i = 0; i < 3; ++i)
            ids.prepend(create(
                R"({"plan": [{"headline": "x", "seconds": 0.5}], "runtime": "ffmpeg", "captions": []})"));
        const Json page = jsonOf(send("GET", QStringLiteral("/v1/videos?limit=2")));
        QCOMPARE(page["videos"].size(), size_t(2));
        QCOMPARE(QString::fromStdString(page["videos"][0]["id"].get<std::string>()), ids[0]);
        const QString next = QString::fromStdString(page["next"].get<std::string>());
        // "before" names the last job of this page and leaves it out of the next: of three jobs
        // with a limit of 2, the first page holds ids[0] and ids[1], the second just ids[2].
        QCOMPARE(next, QStringLiteral("/v1/videos?limit=2&before=") + ids[1]);
        const Json rest = jsonOf(send("GET", next));
        QCOMPARE(rest["videos"].size(), size_t(1));
        QCOMPARE(QString::fromStdString(rest["videos"][0]["id"].get<std::string>()), ids[2]);
        // A null "next" marks the last page.
        QVERIFY(rest["next"].is_null());
    }

    // HEAD on each path answers without a body, with and without the token, so the answer
    // after them on the same kept-alive connection is read intact.
    void headAnswersCarryNoBody() {
        // The job need not be finished: with the token, the statuses of the HEAD answers are not
        // compared.
        const QString id = create(
            R"({"plan": [{"headline": "x", "seconds": 0.5}], "runtime": "ffmpeg", "captions": []})");
        const QList<QByteArray> paths = {"/v1/videos", "/v1/videos/" + id.toUtf8(),
                                         "/v1/videos/" + id.toUtf8() + "/file", "/v1/openapi.json",
                                         "/nothing"};
        const QByteArray bearer = "Authorization: Bearer " + m_token + "\r\n";
        QByteArray requests;
        // Five paths, each without and then with the token, make ten requests. The answers keep
        // this order, so those with an even index are the ones without it.
        for (const QByteArray& path : paths)
            for (const QByteArray& auth : {QByteArray(), bearer})
                requests += "HEAD " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth + "\r\n";
        // Asks the server to close after this last answer, which ends the reading loop below.
        requests += "GET /v1/openapi.json HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearer +
                    "Connection: close\r\n\r\n";
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_port));
        QVERIFY(socket.waitForConnected(5000));
        socket.write(requests);
        QByteArray received;
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
            received += socket.readAll();
        received += socket.readAll();
        qsizetype at = 0;
        for (qsizetype i = 0; i < 2 * paths.size(); ++i) {
            QVERIFY2(received.mid(at).startsWith("HTTP/1.1 "), received.constData());
            // Without the token every path is 401; with it, the GET's own status.
            QVERIFY2(i % 2 == 1 || received.mid(at, 12) == "HTTP/1.1 401", received.constData());
            // Moves past the blank line that ends the headers. Had a body followed, the next round
            // would not find "HTTP/1.1 " at this place.
            at = received.indexOf("\r\n\r\n", at) + 4;
            // A missing blank line makes indexOf return -1, and -1 + 4 is 3.
            QVERIFY(at > 3);
        }
        QFile file(QStringLiteral(CORVENA_SOURCE_DIR "/src/cli/openapi.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray last = received.mid(at);
        // The GET at the end must have its body, and it must be the document byte for byte.
        QVERIFY2(last.startsWith("HTTP/1.1 200 OK\r\n") &&
                     last.endsWith("\r\n\r\n" + file.readAll()),
                 received.constData());
    }

    void theDocumentIsTheCheckedFile() {
        const HttpResponse document = send("GET", QStringLiteral("/v1/openapi.json"));
        QCOMPARE(document.status, 200);
        QFile file(QStringLiteral(CORVENA_SOURCE_DIR "/src/cli/openapi.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compared as bytes, so even a change of formatting between the served document and the
        // source file fails.
        QVERIFY(document.body == file.readAll());
        QCOMPARE(jsonOf(document)["openapi"].get<std::string>(), std::string("3.1.0"));
        // Every status the server gives is in it: those any request may get on each operation,
        // the others on some.
        const QStringList anyRequest{"400", "401", "405", "408", "413", "431", "500", "503"};
        // Each of these has to appear on at least one operation, so they are looked up in the
        // statuses gathered from the whole document.
        const QStringList some{"200", "202", "204", "206", "404", "409", "416", "422", "429"};
        QSet<QString> listed;
        const Json paths = jsonOf(document)["paths"];
        for (const auto& [path, operations] : paths.items()) {
            for (const auto& [method, operation] : operations.items()) {
                // In OpenAPI a path can hold parameters shared by its operations next to the
                // methods; that entry has no responses.
                if (method == "parameters")
                    continue;
                QStringList statuses;
                for (const auto& [status, answer] : operation["responses"].items())
                    statuses << QString::fromStdString(status);
                for (const QString& status : anyRequest)
                    QVERIFY2(statuses.contains(status),
                             qPrintable(QString::fromStdString(method + " " + path) +
                                        QStringLiteral(" lacks ") + status));
                listed.unite(QSet<QString>(statuses.begin(), statuses.end()));
            }
        }
        for (const QString& status : some)
            QVERIFY2(listed.contains(status), qPrintable(status));
    }
};

// Runs with a QCoreApplication, so there is an event loop for the sockets and processes but no
// display is needed.
QTEST_GUILESS_MAIN(TestCorvenaServe)
#include "tst_corvena_serve.moc"
