// The job API's failure answers over real HTTP on 127.0.0.1: the HTTP server's own refusals,
// and a store that cannot take the job, which answers 503 with the store's own message.
#include "agent/agent_service.h"
#include "http/http_server.h"
#include "job_events.h"
#include "jobs/job_service.h"
#include "jobs/job_store.h"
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

using namespace corvena;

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
    std::thread m_serving;
    int m_port = 0;
    QByteArray m_token;
    Http m_http;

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

    QString storePath() const {
        return m_stores->env.dataHome() + QStringLiteral("/jobs/jobs.sqlite");
    }

    // The job API over the store, listening on a free port of 127.0.0.1. Its jobs are not
    // started, only taken.
    void serve(std::unique_ptr<JobStore> store) {
        m_store = std::move(store);
        m_jobs = std::make_unique<JobService>(*m_store, *m_maker, m_clock,
                                              JobService::Settings{m_stores->env.dataHome(), 1});
        m_events = std::make_unique<JobEvents>(*m_jobs);
        const ApiToken token = ApiToken::readOrCreate(ApiToken::defaultPath());
        m_token = token.text().toUtf8();
        m_api = std::make_unique<VideoApi>(*m_jobs, *m_events, token, m_clock);
        http::ServerLimits limits;
        limits.maxBodyBytes = 1024 * 1024;
        limits.headDeadline = std::chrono::milliseconds(300); // a head that stalls is cut soon
        m_server = std::make_unique<http::HttpServer>(limits);
        m_api->install(*m_server);
        m_port = m_server->bind("127.0.0.1", 0);
        QVERIFY(m_port > 0);
        m_serving = std::thread([server = m_server.get()] { server->serve(); });
    }

    // The bytes sent as they are, and everything answered until the server closes.
    QByteArray rawAnswer(const QByteArray& bytes) const {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(m_port));
        if (!socket.waitForConnected(5000))
            return {};
        socket.write(bytes);
        QByteArray answer;
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
            answer += socket.readAll();
        return answer + socket.readAll();
    }

private Q_SLOTS:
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
        if (m_server)
            m_server->stop();
        if (m_serving.joinable())
            m_serving.join();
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

    void theServersOwnRefusalsAreJsonErrors_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        const QString unread = QStringLiteral("The request could not be read.");
        QTest::newRow("not HTTP") << QByteArray("NOT HTTP AT ALL\r\n\r\n") << 400 << "bad_request"
                                  << unread;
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
        serve(std::make_unique<JobStore>(storePath()));
        const QByteArray answer = rawAnswer(sent);
        QVERIFY2(answer.startsWith("HTTP/1.1 " + QByteArray::number(status) + ' '),
                 answer.left(200).constData());
        const qsizetype body = answer.indexOf("\r\n\r\n");
        QVERIFY(body > 0);
        const Json error = Json::parse(answer.mid(body + 4).toStdString())["error"];
        QCOMPARE(QString::fromStdString(error["code"].get<std::string>()), code);
        QCOMPARE(QString::fromStdString(error["message"].get<std::string>()), message);
    }

    void aStoreThatCannotTakeTheJobIsUnavailable() {
        JobStore{storePath()}; // made, then opened again where it cannot grow: a full disk
        {
            const test::DatabasesCannotGrow full;
            serve(std::make_unique<JobStore>(storePath()));
        }
        // Larger than the pages the file has.
        Json plan = Json::parse(R"({"plan": [{"headline": "Hi", "seconds": 1}]})");
        plan["plan"][0]["body"] = std::string(16 * 1024, 'x');
        const HttpResponse answer = post(QByteArray::fromStdString(plan.dump()));
        QCOMPARE(answer.status, 503);
        const Json error = jsonOf(answer)["error"];
        QCOMPARE(error["code"].get<std::string>(), std::string("store_unavailable"));
        QCOMPARE(QString::fromStdString(error["message"].get<std::string>()),
                 QStringLiteral("the job store cannot be written: database or disk is full"));
        QCOMPARE(m_jobs->jobCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestApiErrors)
#include "tst_api_errors.moc"
