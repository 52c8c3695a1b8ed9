// The job API's failure answers over real HTTP on 127.0.0.1: the HTTP server's own refusals,
// a store that cannot take the job, which answers 503 with the store's own message, and the
// limits that keep the server whole: the unfinished jobs, the stream slots, event requests
// for ids that name nothing.
#include "agent/agent_service.h"
#include "http/http_server.h"
#include "job_events.h"
#include "jobs/job_service.h"
#include "jobs/sqlite_job_store.h"
#include "jobs/video_maker.h"
#include "platform/asset_files.h"
#include "platform/clock.h"
#include "platform/http.h"
#include "runtimes/render_client.h"
#include "support/database_limit.h"
#include "support/isolated_stores.h"
#include "support/wait_for.h"
#include "tools/system_command_runner.h"
#include "video_api.h"
#include "voice/voice_settings.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <thread>
#include <vector>

using namespace corvena;

// Each test runs against its own stack. init() makes what lies beneath the job store, the test
// hands a store to serve(), which adds the job service, the API and a server on its own thread,
// and cleanup() takes it all down. A test that needs jobs in place adds them to the store before
// handing it over.
class TestApiErrors : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::IsolatedStores> m_stores;
    SystemCommandRunner m_runner;
    SystemClock m_clock;
    std::unique_ptr<VoiceSettings> m_voice;
    std::unique_ptr<RenderClient> m_render;
    std::unique_ptr<AgentService> m_agent;
    std::unique_ptr<VideoMaker> m_maker;
    std::unique_ptr<JobStore> m_store;
    std::unique_ptr<JobService> m_jobs;
    std::unique_ptr<JobEvents> m_events;
    std::unique_ptr<VideoApi> m_api;
    std::unique_ptr<http::HttpServer> m_server;
    // Runs the server's loop. It must be joined before the server is destroyed, and destroying a
    // thread that is still joinable would end the whole program.
    std::thread m_serving;
    // Zero until serve() has bound the server.
    int m_port = 0;
    QByteArray m_token;
    Http m_http;

    // Sends through the project's own HTTP client with the token. The wait of 30 seconds outlasts
    // the 20 given to the request, so a slow request can end by itself first.
    HttpResponse post(const QByteArray& body) {
        HttpRequest request;
        request.method = "POST";
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/v1/videos").arg(m_port));
        request.body = body;
        request.headers = {{"Authorization", "Bearer " + m_token},
                           {"Content-Type", "application/json"}};
        return test::waitFor(m_http.send(std::move(request), std::chrono::seconds(20)),
                             std::chrono::seconds(30));
    }

    static Json jsonOf(const HttpResponse& response) {
        return Json::parse(response.body.toStdString());
    }

    // Tests that open the store more than once rely on this being the same file each time.
    QString storePath() const {
        return m_stores->env.dataHome() + QStringLiteral("/jobs/jobs.sqlite");
    }

    // The job API over the store, listening on a free port of 127.0.0.1. Its jobs are not
    // started, only taken.
    void serve(std::unique_ptr<JobStore> store, VideoApi::Limits apiLimits = {}) {
        // From here on each object is built from those made before it, which is why cleanup()
        // resets them in the opposite order.
        m_store = std::move(store);
        m_jobs = std::make_unique<JobService>(*m_store, *m_maker, m_clock,
                                              JobService::Settings{m_stores->env.dataHome(), 1});
        m_events = std::make_unique<JobEvents>(*m_jobs);
        // The API and the requests of the tests use the same token, read once here.
        const ApiToken token = ApiToken::readOrCreate(ApiToken::defaultPath());
        m_token = token.text().toUtf8();
        m_api = std::make_unique<VideoApi>(*m_jobs, *m_events, token, m_clock, apiLimits);
        http::ServerLimits limits;
        limits.maxBodyBytes = 1024 * 1024;
        limits.headDeadline = std::chrono::milliseconds(300); // a head that stalls is cut soon
        m_server = std::make_unique<http::HttpServer>(limits);
        m_api->install(*m_server);
        // Port 0 lets the system pick a free port, and bind returns the one it picked. It is known
        // before the thread starts, so the tests need not wait for it.
        m_port = m_server->bind("127.0.0.1", 0);
        // On failure this returns from serve() alone, before a thread exists, so cleanup() has
        // none to join.
        QVERIFY(m_port > 0);
        // The thread holds a plain pointer to the server, so m_server must stay in place until the
        // join.
        m_serving = std::thread([server = m_server.get()] { server->serve(); });
    }

    // The bytes sent as they are, and everything answered until the server closes.
    QByteArray rawAnswer(const QByteArray& bytes) const {
        // The socket is local and is used with blocking waits, so this needs no event loop and can
        // be called from several threads at once.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(m_port));
        // An empty answer stands for no connection; statusOf turns it into 0.
        if (!socket.waitForConnected(5000))
            return {};
        socket.write(bytes);
        QByteArray answer;
        // Ends when the server closes or when 5 seconds pass without new bytes. A request that
        // leaves the connection open would therefore cost that whole wait, which is why head()
        // asks for a close.
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
            answer += socket.readAll();
        // Picks up bytes that were still buffered when the connection closed.
        return answer + socket.readAll();
    }

    // A request's head with the token (or without) that asks the server to close after it.
    QByteArray head(const QByteArray& method, const QByteArray& path, bool authorised = true,
                    const QByteArray& extra = {}) const {
        // Each header line in extra must bring its own line end, because the blank line that
        // closes the head follows directly.
        return method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
               (authorised ? "Authorization: Bearer " + m_token + "\r\n" : QByteArray()) + extra +
               "\r\n";
    }

    static int statusOf(const QByteArray& answer) {
        // "HTTP/1.1 " is 9 characters long, so the three after it are the status: "HTTP/1.1 404
        // Not Found" gives 404. Anything else gives 0, which matches no expected status.
        return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
    }

    // A job's event stream opened from the address `from` (a loopback address): the socket,
    // once the answer's head is in, and its status.
    std::pair<std::unique_ptr<QTcpSocket>, int> openStream(const QString& from, const QString& id) {
        auto socket = std::make_unique<QTcpSocket>();
        // Binding before connecting sets the address the server sees as the client's, so one
        // machine can play two clients.
        socket->bind(QHostAddress(from));
        socket->connectToHost(QHostAddress::LocalHost, quint16(m_port));
        if (!socket->waitForConnected(5000))
            return {std::move(socket), 0};
        socket->write(head("GET", "/v1/videos/" + id.toUtf8() + "/events"));
        QByteArray answer;
        // Reads just to the blank line after the head, as the stream itself may go on without end.
        // The caller must keep the returned socket: destroying it closes the stream.
        while (!answer.contains("\r\n\r\n") && socket->waitForReadyRead(5000))
            answer += socket->readAll();
        return {std::move(socket), statusOf(answer)};
    }

    static VideoJob jobIn(const QString& id, JobState state) {
        VideoJob job;
        job.id = id;
        job.createdAt = QStringLiteral("2027-01-02T07:00:00.000Z");
        job.state = state;
        job.request = VideoRequest::fromJson(Json::parse(R"({"brief": "Why bees matter"})"));
        // Only a done job gets a result; the tests look at its events and do not open the file
        // named here.
        if (state == JobState::Done)
            job.result = VideoJobResult{QStringLiteral("/nowhere/video.mp4"), 1.5, 1000, {}, {}};
        return job;
    }

private Q_SLOTS:
    // Qt Test runs this before every test and every data row, so no row sees the jobs of another.
    void init() {
        m_stores = std::make_unique<test::IsolatedStores>();
        m_voice =
            std::make_unique<VoiceSettings>(m_stores->preferences, m_stores->secrets, m_runner);
        m_render = std::make_unique<RenderClient>(m_runner, *m_voice);
        // Never asked: no job is started.
        m_agent = std::make_unique<AgentService>(
            std::make_unique<OllamaClient>(QStringLiteral("http://127.0.0.1:9")),
            AssetFiles::besideExecutable());
        m_maker = std::make_unique<VideoMaker>(*m_agent, *m_render);
    }
    void cleanup() {
        // Stopping lets the server's loop return, without which the join below would wait for
        // good. Both checks are there because a test can fail before the server or its thread
        // exists.
        if (m_server)
            m_server->stop();
        if (m_serving.joinable())
            m_serving.join();
        // With the thread gone, everything is destroyed in the reverse order of its making, so
        // nothing outlives what it was built from.
        m_server.reset();
        m_api.reset();
        m_events.reset();
        m_jobs.reset();
        m_store.reset();
        m_maker.reset();
        m_agent.reset();
        m_render.reset();
        m_voice.reset();
        m_stores.reset();
    }

    // None of these requests carries the token, yet a 400, 408 or 431 is expected and not a 401:
    // the server refuses them before the API looks at them.
    void theServersOwnRefusalsAreJsonErrors_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        const QString unread = QStringLiteral("The request could not be read.");
        QTest::newRow("not HTTP") << QByteArray("NOT HTTP AT ALL\r\n\r\n") << 400 << "bad_request"
                                  << unread;
        // The blank line that would end the head is missing, so the server waits for more until
        // the 300 milliseconds set in serve() are over.
        QTest::newRow("a head that stops coming")
            << QByteArray("GET /v1/videos HTTP/1.1\r\nHost: 127.0.0.1\r\n") << 408 << "bad_request"
            << unread;
        QTest::newRow("headers too large")
            << "GET /v1/videos HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: " +
                   QByteArray(20 * 1024, 'x') + "\r\n\r\n"
            << 431 << "headers_too_large"
            << QStringLiteral("The request's headers are larger than the server takes.");
    }
    void theServersOwnRefusalsAreJsonErrors() {
        QFETCH(QByteArray, sent);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, message);
        serve(std::make_unique<SqliteJobStore>(storePath()));
        const QByteArray answer = rawAnswer(sent);
        QVERIFY2(answer.startsWith("HTTP/1.1 " + QByteArray::number(status) + ' '),
                 answer.left(200).constData());
        // The body starts 4 bytes after this position, past the blank line. The check below also
        // catches -1, an answer without one.
        const qsizetype body = answer.indexOf("\r\n\r\n");
        QVERIFY(body > 0);
        const Json error = Json::parse(answer.mid(body + 4).toStdString())["error"];
        QCOMPARE(QString::fromStdString(error["code"].get<std::string>()), code);
        QCOMPARE(QString::fromStdString(error["message"].get<std::string>()), message);
    }

    void everyMethodWithoutTheTokenIs401_data() {
        QTest::addColumn<QByteArray>("method");
        for (const char* method : {"HEAD", "TRACE", "PROPFIND", "CONNECT", "BREW"})
            QTest::newRow(method) << QByteArray(method);
    }
    // Only the status and a header are checked, since an answer to HEAD has no body.
    void everyMethodWithoutTheTokenIs401() {
        QFETCH(QByteArray, method);
        serve(std::make_unique<SqliteJobStore>(storePath()));
        const QByteArray answer = rawAnswer(head(method, "/v1/videos", false));
        QCOMPARE(statusOf(answer), 401);
        QVERIFY2(answer.contains("WWW-Authenticate: Bearer realm=\"corvena\""),
                 answer.left(300).constData());
    }

    // Twelve requests arrive at once with a limit of 3, so exactly 3 must be accepted and 9
    // refused. Each has a different Idempotency-Key, so none counts as a repeat of another, and as
    // no job is started, no place becomes free during the burst.
    void newKeysDoNotPassTheUnfinishedLimit() {
        VideoApi::Limits limits;
        limits.maxUnfinished = 3;
        serve(std::make_unique<SqliteJobStore>(storePath()), limits);
        const QByteArray plan = R"({"plan": [{"headline": "Hi", "seconds": 1}]})";
        std::vector<QByteArray> answers(12);
        std::vector<std::thread> senders;
        // The index is captured by value, the rest by reference. Each thread writes just its own
        // element and the vector keeps its size, so no lock is needed; the answers are read after
        // all threads are joined.
        for (int i = 0; i < int(answers.size()); ++i)
            senders.emplace_back([&, i] {
                answers[i] =
                    rawAnswer(head("POST", "/v1/videos", true,
                                   "Idempotency-Key: burst-" + QByteArray::number(i) +
                                       "\r\nContent-Type: application/json\r\nContent-Length: " +
                                       QByteArray::number(plan.size()) + "\r\n") +
                              plan);
            });
        for (std::thread& sender : senders)
            sender.join();
        int accepted = 0;
        for (const QByteArray& answer : answers) {
            const int status = statusOf(answer);
            // Either status is right for a single request, as the order of arrival is open; the
            // total is checked after the loop.
            QVERIFY2(status == 202 || status == 429, answer.left(300).constData());
            if (status == 202)
                ++accepted;
            else
                QVERIFY(answer.contains("Retry-After: 30"));
        }
        QCOMPARE(accepted, 3);
        QCOMPARE(m_jobs->unfinishedCount(), 3);
    }

    void eventsForIdsThatNameNothingKeepNothing() {
        serve(std::make_unique<SqliteJobStore>(storePath()));
        for (int i = 0; i < 30; ++i) {
            // Pads the number to 20 digits, so 7 becomes "vid_00000000000000000007" and every
            // round asks for a different id.
            const QByteArray id = "vid_" + QByteArray::number(i).rightJustified(20, '0');
            QCOMPARE(statusOf(rawAnswer(head("GET", "/v1/videos/" + id + "/events"))), 404);
        }
        // Thirty refused requests must leave no entry behind, or asking for made-up ids would make
        // the event table grow.
        QCOMPARE(m_events->watchedJobs(), 0);
    }

    void streamSlotsAreSharedOutByClientAndGivenBack() {
        auto store = std::make_unique<SqliteJobStore>(storePath());
        // Queued and never started: its stream lasts until its reader goes.
        store->add(jobIn(QStringLiteral("vid_waiting"), JobState::Queued));
        // With 3 slots in all and 2 for each client, the first client fills its share, the second
        // takes the last slot, and the second's next request fails on the total although it holds
        // only one.
        VideoApi::Limits limits;
        limits.maxStreams = 3;
        limits.maxStreamsPerClient = 2;
        limits.heartbeat = std::chrono::milliseconds(20); // a gone reader is found at once
        serve(std::move(store), limits);
        const QString id = QStringLiteral("vid_waiting");
        const QString one = QStringLiteral("127.0.0.1");
        const QString two = QStringLiteral("127.0.0.2");
        // The accepted streams are kept in variables because their open sockets hold the slots;
        // the refused ones are temporaries and close at once.
        auto first = openStream(one, id);
        auto second = openStream(one, id);
        QCOMPARE(first.second, 200);
        QCOMPARE(second.second, 200);
        QCOMPARE(openStream(one, id).second, 429); // the client's two are taken
        auto third = openStream(two, id);
        QCOMPARE(third.second, 200);
        QCOMPARE(openStream(two, id).second, 429); // all three are taken
        // A reader that goes gives its slot back, to any client.
        first.first->abort();
        int status = 429;
        // The server notices the lost reader only after a while, so the request is repeated every
        // 20 milliseconds, up to 250 times or about 5 seconds. Any status but 429 ends the loop,
        // so a failed connection shows up in the comparison below.
        for (int attempt = 0; attempt < 250 && status == 429; ++attempt) {
            QTest::qWait(20);
            status = openStream(two, id).second;
        }
        QCOMPARE(status, 200);
    }

    void aReconnectToAFinishedJobIsToldToStop() {
        auto store = std::make_unique<SqliteJobStore>(storePath());
        // The job is done before the server starts, so its stream has just the final event to
        // send.
        store->add(jobIn(QStringLiteral("vid_made"), JobState::Done));
        serve(std::move(store));
        const QByteArray path = "/v1/videos/vid_made/events";
        // The first look gets the final event, and the stream ends.
        const QByteArray first = rawAnswer(head("GET", path));
        QCOMPARE(statusOf(first), 200);
        QVERIFY2(first.contains("\"state\":\"done\""), first.constData());
        // The EventSource's reconnect: 204 stops it.
        QCOMPARE(statusOf(rawAnswer(head("GET", path, true, "Last-Event-ID: 1\r\n"))), 204);
    }

    void aStoreThatCannotTakeTheJobIsUnavailable() {
        SqliteJobStore{storePath()}; // made, then opened again where it cannot grow: a full disk
        {
            // Lives only while the store is opened. The request comes after this scope and still
            // expects a full database.
            const test::DatabasesCannotGrow full;
            serve(std::make_unique<SqliteJobStore>(storePath()));
        }
        // Larger than the pages the file has.
        Json plan = Json::parse(R"({"plan": [{"headline": "Hi", "seconds": 1}]})");
        // 16 KiB is well below the 1 MiB body limit set in serve(), so the refusal comes from the
        // store and not from the size check.
        plan["plan"][0]["body"] = std::string(16 * 1024, 'x');
        const HttpResponse answer = post(QByteArray::fromStdString(plan.dump()));
        QCOMPARE(answer.status, 503);
        const Json error = jsonOf(answer)["error"];
        QCOMPARE(error["code"].get<std::string>(), std::string("store_unavailable"));
        QCOMPARE(QString::fromStdString(error["message"].get<std::string>()),
                 QStringLiteral("the job store cannot be written: database or disk is full"));
        // The refused job must not stay behind in the service's count either.
        QCOMPARE(m_jobs->jobCount(), 0);
    }
};

// The tests need an application object for sockets and timers but no display, so the main function
// without a GUI is enough.
QTEST_GUILESS_MAIN(TestApiErrors)
#include "tst_api_errors.moc"
