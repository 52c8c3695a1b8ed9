// The account server's database access under load and failure: a bounded pool, connections that
// drop under it (a PostgreSQL restart), a database file deleted while it runs.
#include "accounts/auth_client.h"
#include "server_harness.h"
#include "support/isolated_environment.h"
#include "support/wait_for.h"

#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUrl>

#include <future>
#include <thread>

using namespace corvena;
using corvena::test::ServerHarness;

namespace {

const QString password = QStringLiteral("quiet-otter-42");

Registration registration(const QString& email) {
    return Registration{email, password, QString(), false, std::nullopt, QString(), std::nullopt};
}

// Ends every other connection to the PostgreSQL database at `address`, as a restart of the server
// does from the clients' side.
int dropConnections(const QString& address) {
    const QUrl url(address);
    int dropped = 0;
    {
        QSqlDatabase admin =
            QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("dropper"));
        admin.setHostName(url.host());
        admin.setPort(url.port());
        admin.setUserName(url.userName());
        admin.setDatabaseName(url.path().mid(1));
        if (admin.open()) {
            QSqlQuery query(admin);
            query.exec(QStringLiteral("SELECT count(pg_terminate_backend(pid)) FROM "
                                      "pg_stat_activity WHERE datname = current_database() AND "
                                      "pid <> pg_backend_pid()"));
            if (query.next())
                dropped = query.value(0).toInt();
        }
        admin.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("dropper"));
    return dropped;
}

} // namespace

class TestAccountDatabase : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::IsolatedEnvironment> m_env;
    std::unique_ptr<ServerHarness> m_harness;
    std::unique_ptr<AuthClient> m_client;

private Q_SLOTS:
    void initTestCase() {
        const QString error = test::TestDatabases::prepare();
        if (!error.isEmpty())
            QSKIP(qPrintable(error));
        QLoggingCategory::setFilterRules(QStringLiteral("corvena.accountd.http.info=false"));
    }
    void init() {
        m_env = std::make_unique<test::IsolatedEnvironment>();
        m_harness = std::make_unique<ServerHarness>(m_env->root());
    }
    void cleanup() {
        m_client.reset();
        m_harness.reset();
        m_env.reset();
    }

    // 48 requests at once share 3 connections: all are answered and no more are opened.
    void poolIsBounded() {
        m_harness->config().databasePoolSize = 3;
        m_harness->start();
        m_client = std::make_unique<AuthClient>(m_harness->baseUrl());
        const Session session =
            test::waitFor(m_client->registerAccount(registration(QStringLiteral("a@example.com"))));
        const std::string bearer = "Bearer " + session.token.toStdString();
        std::vector<std::future<int>> answers;
        for (int i = 0; i < 48; ++i)
            answers.push_back(std::async(std::launch::async, [&] {
                return m_harness->request("GET", "/auth/me", {}, {}, {{"Authorization", bearer}})
                    .status;
            }));
        for (auto& answer : answers)
            QCOMPARE(answer.get(), 200);
        QVERIFY(m_harness->server().database().openConnections() <= 3);
        QVERIFY(m_harness->server().database().openConnections() >= 1);
    }

    // Every pooled connection drops at once: the next reads and writes open them again and are
    // answered, not 503.
    void droppedConnectionsAreOpenedAgain() {
        if (!test::TestDatabases::postgres())
            QSKIP("a PostgreSQL matter: SQLite has no connection to drop");
        m_harness->config().databasePoolSize = 4;
        m_harness->start();
        m_client = std::make_unique<AuthClient>(m_harness->baseUrl());
        const Session session =
            test::waitFor(m_client->registerAccount(registration(QStringLiteral("a@example.com"))));
        const std::string bearer = "Bearer " + session.token.toStdString();
        // Open all four.
        std::vector<std::future<int>> warm;
        for (int i = 0; i < 16; ++i)
            warm.push_back(std::async(std::launch::async, [&] {
                return m_harness->request("GET", "/auth/me", {}, {}, {{"Authorization", bearer}})
                    .status;
            }));
        for (auto& answer : warm)
            QCOMPARE(answer.get(), 200);

        QVERIFY(dropConnections(m_harness->config().database) >= 1);
        for (int i = 0; i < 6; ++i)
            QCOMPARE(
                m_harness->request("GET", "/auth/me", {}, {}, {{"Authorization", bearer}}).status,
                200);
        QVERIFY(dropConnections(m_harness->config().database) >= 1);
        // A write transaction runs again as a whole.
        const Session again =
            test::waitFor(m_client->login(QStringLiteral("a@example.com"), password));
        QVERIFY(!again.token.isEmpty());
        QVERIFY(dropConnections(m_harness->config().database) >= 1);
        test::waitFor(m_client->logout(again.token));
        QCOMPARE(m_harness
                     ->request("GET", "/auth/me", {}, {},
                               {{"Authorization", "Bearer " + again.token.toStdString()}})
                     .status,
                 401);
    }

    // The file deleted under the running server: writes answer 503 and it says why once; reads
    // of what it has open go on.
    void deletedDatabaseFileRefusesWrites() {
        if (test::TestDatabases::postgres())
            QSKIP("a SQLite matter");
        m_harness->start();
        m_client = std::make_unique<AuthClient>(m_harness->baseUrl());
        const Session session =
            test::waitFor(m_client->registerAccount(registration(QStringLiteral("a@example.com"))));
        QVERIFY(QFile::remove(m_harness->config().database));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral(
                                                "was deleted or replaced while the server runs")));
        const auto refused = m_harness->request(
            "POST", "/auth/register", R"({"email":"b@example.com","password":"quiet-otter-42"})",
            "application/json");
        QCOMPARE(refused.status, 503);
        QCOMPARE(m_harness
                     ->request("POST", "/auth/logout", {}, {},
                               {{"Authorization", "Bearer " + session.token.toStdString()}})
                     .status,
                 503);
        QCOMPARE(m_harness
                     ->request("GET", "/auth/me", {}, {},
                               {{"Authorization", "Bearer " + session.token.toStdString()}})
                     .status,
                 200);
    }

    // A new empty database is worth a line in the log; a second server on one SQLite file too.
    void newDatabaseAndSecondProcessAreLogged() {
        if (test::TestDatabases::postgres())
            QSKIP("a SQLite matter");
        server::DatabaseSettings settings;
        settings.location = m_env->root() + QStringLiteral("/fresh.sqlite");
        server::Database first(settings);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("created a new empty database")));
        first.migrate();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "another corvena-accountd process uses")));
        server::Database second(settings);
        second.migrate(); // current already: nothing to create, nothing logged
    }
};

QTEST_GUILESS_MAIN(TestAccountDatabase)
#include "tst_account_database.moc"
