// Three `corvena serve` processes on one PostgreSQL database, as on three machines: 30 jobs
// submitted to them are each made once and listed by every one; a worker killed mid-render has
// its job made by another once its lease runs out; a file this process cannot reach is a 409.
#include "jobs/postgres_connection.h"
#include "json/json_fields.h"
#include "platform/http.h"
#include "postgres_cluster.h"
#include "support/child_processes.h"
#include "support/isolated_environment.h"
#include "support/wait_for.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <csignal>
#include <memory>

using namespace corvena;

namespace {

// The smallest video the API makes: one card of no length (the shortest video), square (the
// fewest pixels), no captions.
const QByteArray smallest =
    R"({"plan": [{"seconds": 0}], "runtime": "native", "format": "1:1", "captions": []})";
// One that lasts long enough to be killed in.
const QByteArray longer = R"({"plan": [{"headline": "Long", "seconds": 4}], "runtime": "native",)"
                          R"( "format": "1:1", "captions": []})";
// Short, for a short test; long enough that a loaded machine still renews it in time.
constexpr int leaseMs = 2500;

} // namespace

class TestServeWorkers : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::PostgresCluster> m_cluster;
    std::unique_ptr<test::IsolatedEnvironment> m_env;
    QString m_database;
    QString m_results;
    QByteArray m_token;
    Http m_http;
    int m_workers = 0;

    struct Worker {
        std::unique_ptr<QProcess> process;
        int port = 0;
    };

    Worker startWorker() {
        Worker worker;
        worker.process = std::make_unique<QProcess>();
        QProcess& process = *worker.process;
        process.setProgram(QStringLiteral(CORVENA_CLI));
        process.setArguments({QStringLiteral("serve"), QStringLiteral("--port"),
                              QStringLiteral("0"), QStringLiteral("--database"), m_database,
                              QStringLiteral("--results"), m_results});
        // A media folder of its own, as on a machine of its own: renders of one machine user
        // take turns on that folder's lock.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString media = m_env->root() + QStringLiteral("/media-%1").arg(++m_workers);
        QDir().mkpath(media);
        environment.insert(QStringLiteral("TMPDIR"), media);
        process.setProcessEnvironment(environment);
        test::endWithTest(process);
        process.start();
        if (!process.waitForStarted())
            return worker;
        static const QRegularExpression listening(
            QStringLiteral("listening on http://[0-9.]+:(\\d+)/v1"));
        QByteArray errors;
        QElapsedTimer timer;
        timer.start();
        while (worker.port == 0 && timer.elapsed() < 20000 &&
               process.state() == QProcess::Running) {
            process.waitForReadyRead(100);
            errors += process.readAllStandardError();
            if (const auto match = listening.match(QString::fromUtf8(errors)); match.hasMatch())
                worker.port = match.captured(1).toInt();
        }
        if (worker.port == 0)
            qWarning("corvena serve did not start: %s", errors.constData());
        // The address is a secret: only its passwordless form is shown.
        if (errors.contains("s3cr3t"))
            qFatal("corvena serve showed the database's password: %s", errors.constData());
        return worker;
    }

    HttpResponse send(int port, const QByteArray& method, const QString& path,
                      const QByteArray& body = {}) {
        HttpRequest request;
        request.method = method;
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path));
        request.body = body;
        request.headers << std::pair<QByteArray, QByteArray>("Authorization", "Bearer " + m_token);
        if (!body.isEmpty())
            request.headers << std::pair<QByteArray, QByteArray>("Content-Type",
                                                                 "application/json");
        request.maxBodyBytes = 64 * 1024 * 1024;
        return test::waitFor(m_http.send(std::move(request), std::chrono::seconds(60)),
                             std::chrono::seconds(70));
    }

    Json get(int port, const QString& path) {
        return Json::parse(send(port, "GET", path).body.toStdString(), nullptr, false);
    }

    QStringList listed(int port) {
        QStringList ids;
        const HttpResponse page = send(port, "GET", QStringLiteral("/v1/videos?limit=100"));
        const Json answer = Json::parse(page.body.toStdString(), nullptr, false);
        for (const Json& job : answer["videos"])
            ids << json::toQString(job["id"].get<std::string>());
        return ids;
    }

    std::string stateOf(int port, const QString& id) {
        return get(port, QStringLiteral("/v1/videos/") + id)["state"].get<std::string>();
    }

private Q_SLOTS:
    void initTestCase() {
        m_cluster = std::make_unique<test::PostgresCluster>();
        const QString error = m_cluster->start();
        if (!error.isEmpty()) {
            m_cluster.reset();
            if (test::PostgresCluster::requiredByCi())
                QFAIL(qPrintable(error + QStringLiteral(" (required under CI)")));
            QSKIP(qPrintable(error));
        }
        m_env = std::make_unique<test::IsolatedEnvironment>();
        // A password the cluster does not ask for (it trusts local connections), to show it
        // is never printed.
        m_database = m_cluster->createDatabase().replace(QStringLiteral("corvena@"),
                                                         QStringLiteral("corvena:s3cr3t@"));
        m_results = m_env->root() + QStringLiteral("/shared-results");
        qputenv("CORVENA_JOB_LEASE_MS", QByteArray::number(leaseMs));
        QProcess print;
        print.start(QStringLiteral(CORVENA_CLI),
                    {QStringLiteral("serve"), QStringLiteral("--print-token")});
        QVERIFY(print.waitForFinished(20000));
        m_token = print.readAllStandardOutput().trimmed();
        QVERIFY(!m_token.isEmpty());
    }
    void cleanupTestCase() {
        qunsetenv("CORVENA_JOB_LEASE_MS");
        m_env.reset();
        m_cluster.reset();
    }

    void theSettingChoosesTheDatabaseAndKeepsItsPasswordProtected() {
        const auto settings = [](const QStringList& arguments, QByteArray* out = nullptr) {
            QProcess process;
            process.start(QStringLiteral(CORVENA_CLI),
                          QStringList{QStringLiteral("settings")} + arguments);
            process.waitForFinished(20000);
            if (out)
                *out = process.readAllStandardOutput().trimmed();
            return process.exitCode();
        };
        QCOMPARE(settings({QStringLiteral("set"), QStringLiteral("serve-database"),
                           QStringLiteral("/not/an/address")}),
                 2);
        QCOMPARE(settings({QStringLiteral("set"), QStringLiteral("serve-database"), m_database}),
                 0);
        QByteArray shown;
        QCOMPARE(settings({QStringLiteral("get"), QStringLiteral("serve-database")}, &shown), 0);
        QCOMPARE(shown, PostgresConnection::redacted(m_database).toUtf8());
        QVERIFY(!shown.contains("s3cr3t"));
        QDirIterator files(m_env->configHome(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains("s3cr3t"), qPrintable(file.fileName()));
        }
        // A worker started without --database opens the setting's database.
        {
            QProcess serve;
            serve.setProcessChannelMode(QProcess::MergedChannels);
            test::endWithTest(serve);
            serve.start(QStringLiteral(CORVENA_CLI),
                        {QStringLiteral("serve"), QStringLiteral("--port"), QStringLiteral("0")});
            QByteArray errors;
            while (!errors.contains("jobs in") && serve.waitForReadyRead(20000))
                errors += serve.readAll();
            QVERIFY2(
                errors.contains("jobs in " + PostgresConnection::redacted(m_database).toUtf8()),
                errors.constData());
            QVERIFY(!errors.contains("s3cr3t"));
            test::stopProcess(serve);
        }
        QCOMPARE(settings({QStringLiteral("set"), QStringLiteral("serve-database"),
                           QStringLiteral("sqlite")}),
                 0);
        QCOMPARE(settings({QStringLiteral("get"), QStringLiteral("serve-database")}, &shown), 0);
        QVERIFY2(shown.endsWith("/jobs/jobs.sqlite"), shown.constData());
    }

    void threeWorkersMakeEachJobOnceAndOutliveAKilledOne() {
        // The first worker alone, so the long job is its own when it is killed.
        Worker doomed = startWorker();
        QVERIFY(doomed.port > 0);
        QStringList ids;
        const HttpResponse first = send(doomed.port, "POST", QStringLiteral("/v1/videos"), longer);
        QCOMPARE(first.status, 202);
        const QString killedJob =
            json::toQString(Json::parse(first.body.toStdString())["id"].get<std::string>());
        ids << killedJob;
        QElapsedTimer rendering;
        rendering.start();
        while (stateOf(doomed.port, killedJob) != "rendering" && rendering.elapsed() < 30000)
            QTest::qWait(20);
        QCOMPARE(stateOf(doomed.port, killedJob), std::string("rendering"));
        doomed.process->kill(); // SIGKILL: no goodbye, its lease is left to run out
        QVERIFY(doomed.process->waitForFinished(5000));
        QElapsedTimer sinceKill;
        sinceKill.start();

        Worker workers[2] = {startWorker(), startWorker()};
        QVERIFY(workers[0].port > 0 && workers[1].port > 0);
        for (int i = 1; i < 30; ++i) {
            const HttpResponse created =
                send(workers[i % 2].port, "POST", QStringLiteral("/v1/videos"), smallest);
            QCOMPARE(created.status, 202);
            ids << json::toQString(
                Json::parse(created.body.toStdString())["id"].get<std::string>());
        }
        Worker third = startWorker();
        QVERIFY(third.port > 0);
        const int ports[3] = {workers[0].port, workers[1].port, third.port};
        // Every worker lists every job, whoever took it.
        for (const int port : ports) {
            const QStringList seen = listed(port);
            QCOMPARE(QSet<QString>(seen.begin(), seen.end()),
                     QSet<QString>(ids.begin(), ids.end()));
        }
        // The killed worker's job is made by another within its lease and a render.
        while (stateOf(third.port, killedJob) != "done" && sinceKill.elapsed() < leaseMs + 60000)
            QTest::qWait(50);
        QCOMPARE(stateOf(third.port, killedJob), std::string("done"));
        QElapsedTimer all;
        all.start();
        for (const QString& id : std::as_const(ids)) {
            while (stateOf(ports[0], id) != "done" && all.elapsed() < 120000)
                QTest::qWait(50);
            QCOMPARE(stateOf(ports[0], id), std::string("done"));
        }
        // Each claimed once, but the killed worker's: twice, the second time to the end.
        PostgresConnection database(m_database);
        const auto claims = database.run("SELECT id, attempts FROM video_jobs ORDER BY seq");
        QCOMPARE(claims.size(), 30);
        for (int row = 0; row < claims.size(); ++row)
            QCOMPARE(claims.integer(row, 1), claims.text(row, 0) == killedJob ? 2 : 1);
        // Any worker serves any job's file: they share the results folder.
        for (const int port : ports) {
            for (const QString& id : {ids[0], ids[7], ids[16]}) {
                const HttpResponse file =
                    send(port, "GET", QStringLiteral("/v1/videos/%1/file").arg(id));
                QCOMPARE(file.status, 200);
                QCOMPARE(
                    qint64(file.body.size()),
                    get(port, QStringLiteral("/v1/videos/") + id)["result"]["bytes"].get<qint64>());
            }
        }
        // A worker that cannot reach the folder says so, naming the file.
        QVERIFY(QDir().rename(m_results, m_results + QStringLiteral("-gone")));
        const HttpResponse unreachable =
            send(ports[1], "GET", QStringLiteral("/v1/videos/%1/file").arg(ids[3]));
        QCOMPARE(unreachable.status, 409);
        const Json refusal = Json::parse(unreachable.body.toStdString());
        QCOMPARE(refusal["error"]["code"].get<std::string>(), std::string("file_unreachable"));
        QVERIFY2(json::toQString(refusal["error"]["message"].get<std::string>())
                     .contains(m_results + QLatin1Char('/') + ids[3]),
                 unreachable.body.constData());
        QVERIFY(QDir().rename(m_results + QStringLiteral("-gone"), m_results));
        for (Worker* worker : {&workers[0], &workers[1], &third})
            test::stopProcess(*worker->process);
    }
};

QTEST_GUILESS_MAIN(TestServeWorkers)
#include "tst_serve_workers.moc"
