// A test process that is killed (SIGKILL, as ctest kills one at its time-out) leaves none of the
// servers it started running (corvena mcp needs no row: it ends when its standard input closes):
// each server is started as the tests start it (endWithTest), from a child test process, and that
// process is then killed.
#include "postgres_cluster.h"
#include "server_harness.h"
#include "support/child_processes.h"
#include "support/isolated_environment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <sys/stat.h>

#include <cstdio>

using namespace corvena;

namespace {

constexpr const char* childVariable = "END_WITH_TEST_SERVER";

// The child test process: starts the server, prints its pid, and waits to be killed.
int startAsChild(const QString& server) {
    std::unique_ptr<test::PostgresCluster> cluster;
    QProcess process;
    qint64 pid = 0;
    if (server == QLatin1String("postgresql")) {
        cluster = std::make_unique<test::PostgresCluster>();
        if (!cluster->start().isEmpty())
            return 1;
        const QList<qint64> children = test::childrenOf(QCoreApplication::applicationPid());
        if (children.size() != 1)
            return 1;
        pid = children.first();
    } else {
        const QString folder = qEnvironmentVariable("TMPDIR");
        test::endWithTest(process);
        if (server == QLatin1String("corvena serve"))
            process.start(QStringLiteral(CORVENA_CLI),
                          {QStringLiteral("serve"), QStringLiteral("--port"), QStringLiteral("0")});
        else
            process.start(QStringLiteral(CORVENA_ACCOUNTD),
                          {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                           QStringLiteral("--database"), folder + QStringLiteral("/a.sqlite"),
                           QStringLiteral("--outbox"), folder + QStringLiteral("/outbox")});
        if (!process.waitForStarted())
            return 1;
        // Up and listening, as the tests wait for it: a server that is still starting would die
        // of the closed pipe at its first line, which proves nothing.
        QByteArray said;
        QElapsedTimer waited;
        waited.start();
        while (!said.contains("listening on") && waited.elapsed() < 20000) {
            process.waitForReadyRead(100);
            said += process.readAllStandardError();
        }
        if (!said.contains("listening on"))
            return 1;
        pid = process.processId();
    }
    std::printf("%lld\n", static_cast<long long>(pid));
    std::fflush(stdout);
    for (;;)
        QThread::sleep(60);
}

} // namespace

class TestServersEndWithTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aKilledTestLeavesNoServer_data() {
        QTest::addColumn<QString>("server");
        QTest::newRow("corvena serve") << "corvena serve";
        QTest::newRow("corvena-accountd") << "corvena-accountd";
        QTest::newRow("PostgreSQL") << "postgresql";
    }
    void aKilledTestLeavesNoServer() {
        QFETCH(QString, server);
        if (server == QLatin1String("postgresql") && test::PostgresCluster::binDir().isEmpty()) {
            if (test::TestDatabases::requiredByCi())
                QFAIL("PostgreSQL is not installed (required under CI)");
            QSKIP("PostgreSQL is not installed");
        }
        test::IsolatedEnvironment env;
        // PostgreSQL runs as nobody under root: its cluster's folder must be reachable.
        for (const QString& folder : {env.root(), env.tempDir()})
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0711), 0);

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childVariable), server);
        child.setProcessEnvironment(environment);
        test::endWithTest(child);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        const auto stopChild = qScopeGuard([&child] {
            child.kill();
            child.waitForFinished(5000);
        });
        QElapsedTimer waited;
        waited.start();
        while (!child.canReadLine() && child.state() == QProcess::Running &&
               waited.elapsed() < 60000)
            child.waitForReadyRead(100);
        const qint64 pid = child.readLine().trimmed().toLongLong();
        QVERIFY2(pid > 0, child.readAllStandardError().constData());
        QVERIFY(!test::processGone(pid));

        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(10000));
        const auto noServerLeft = qScopeGuard([pid] {
            if (!test::processGone(pid))
                ::kill(pid_t(pid), SIGKILL); // not left behind by this test either
        });
        // The kernel signals the server as the test process dies; reaping it may take a moment.
        QTRY_VERIFY2_WITH_TIMEOUT(test::processGone(pid),
                                  qPrintable(server + QStringLiteral(" outlived its killed test")),
                                  20000);
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(childVariable))
        return startAsChild(qEnvironmentVariable(childVariable));
    TestServersEndWithTests test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_servers_end_with_tests.moc"
