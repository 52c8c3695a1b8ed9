// The account server's database access under load and failure: a bounded pool, connections that
// drop under it (a PostgreSQL restart), a database file deleted while it runs.
#include "accounts/auth_client.h"
#include "server/check_gate.h"
#include "server/database.h"
#include "server_harness.h"
#include "support/isolated_environment.h"
#include "support/wait_for.h"

#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <chrono>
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

// The statements "SELECT version + ? …" prepared on the connection the thread leases.
int preparedCount(server::Database& database) {
    const auto rows = database.run(QStringLiteral(
        "SELECT count(*) FROM pg_prepared_statements WHERE statement LIKE '%version + $1%'"));
    return rows->next() ? rows->value(0).toInt() : -1;
}

// Makes `files` immutable (chattr +i): neither root nor SQLite can write them. False where the
// filesystem or the user may not.
bool freeze(const QStringList& files) {
    QProcess chattr;
    chattr.start(QStringLiteral("chattr"), QStringList{QStringLiteral("+i")} + files);
    return chattr.waitForFinished() && chattr.exitStatus() == QProcess::NormalExit &&
           chattr.exitCode() == 0;
}

void thaw(const QStringList& files) {
    if (!files.isEmpty())
        QProcess::execute(QStringLiteral("chattr"), QStringList{QStringLiteral("-i")} + files);
}

} // namespace

class TestAccountDatabase : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::IsolatedEnvironment> m_env;
    std::unique_ptr<ServerHarness> m_harness;
    std::unique_ptr<AuthClient> m_client;
    // Files a test made immutable, made writable again once its server is gone, so the
    // temporary folder can be removed.
    QStringList m_frozen;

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
        thaw(std::exchange(m_frozen, {}));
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

    // One connection, held: eight waiters are all served once it is given back, and one that
    // waited past its time is refused (503) and leaves the queue, so a release never wakes a
    // request that has gone.
    void poolHandsTheConnectionOnToWaiters() {
        server::Database database(
            server::DatabaseSettings{test::TestDatabases::fresh(m_env->root()), 5000, 1, 1000});
        database.migrate();
        std::promise<void> giveBack;
        std::atomic<bool> held{false};
        auto holder = std::async(std::launch::async, [&] {
            server::Database::Lease lease(database);
            database.run(QStringLiteral("SELECT version FROM schema_version"));
            held = true;
            giveBack.get_future().wait();
        });
        QTRY_VERIFY(held.load());
        const auto askedAt = std::chrono::steady_clock::now();
        auto tooLate = std::async(std::launch::async, [&] {
            server::Database::Lease lease(database);
            try {
                database.run(QStringLiteral("SELECT version FROM schema_version"));
            } catch (const server::DatabaseUnavailable&) {
                return true;
            }
            return false;
        });
        QVERIFY(tooLate.get());
        QVERIFY(std::chrono::steady_clock::now() - askedAt >= std::chrono::milliseconds(900));

        std::atomic<int> served{0};
        std::vector<std::future<void>> waiters;
        for (int i = 0; i < 8; ++i)
            waiters.push_back(std::async(std::launch::async, [&] {
                server::Database::Lease lease(database);
                const auto rows = database.run(
                    QStringLiteral("SELECT version FROM schema_version WHERE version >= ?"), {0});
                if (rows->next() && rows->value(0).toInt() == server::Database::latestVersion())
                    ++served;
            }));
        giveBack.set_value();
        holder.get();
        for (auto& waiter : waiters) {
            // A 1 s wait each at most: every one is served before its time is up, so none
            // may throw.
            waiter.get();
        }
        QCOMPARE(served.load(), 8);
        QCOMPARE(database.openConnections(), 1);
    }

    // A statement is prepared once per pooled connection (PostgreSQL): running it again does
    // not prepare it anew, and a caller still reading its rows gets rows of its own.
    void statementsArePreparedOncePerConnection() {
        if (!test::TestDatabases::postgres())
            QSKIP("a PostgreSQL matter: SQLite prepares in the process");
        server::Database database(
            server::DatabaseSettings{test::TestDatabases::fresh(m_env->root()), 5000, 1, 5000});
        database.migrate();
        const QString query = QStringLiteral("SELECT version + ? FROM schema_version");
        for (int round = 0; round < 3; ++round) {
            server::Database::Lease lease(database);
            for (int i = 0; i < 3; ++i) {
                const auto rows = database.run(query, {i});
                QVERIFY(rows->next());
                QCOMPARE(rows->value(0).toInt(), server::Database::latestVersion() + i);
            }
            // Kept across runs and leases (not deallocated after each, as Qt's driver does).
            QCOMPARE(preparedCount(database), 1);
            const auto held = database.run(query, {100});
            const auto again = database.run(query, {200});
            QVERIFY(held->next() && again->next());
            QCOMPARE(held->value(0).toInt(), server::Database::latestVersion() + 100);
            QCOMPARE(again->value(0).toInt(), server::Database::latestVersion() + 200);
        }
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

    // Files SQLite cannot write leave reads answered and writes refused. A -shm among them
    // closes every connection first: they write to it through a memory map even to read, which
    // would end the process (SIGBUS), and so would the checkpoint at close. Writable again, the
    // same server writes again.
    void unwritableFilesRefuseWrites_data() {
        QTest::addColumn<QStringList>("suffixes");
        QTest::newRow("database and -wal") << QStringList{QString(), QStringLiteral("-wal")};
        QTest::newRow("-shm") << QStringList{QStringLiteral("-shm")};
        QTest::newRow("all three")
            << QStringList{QString(), QStringLiteral("-wal"), QStringLiteral("-shm")};
    }
    void unwritableFilesRefuseWrites() {
        QFETCH(QStringList, suffixes);
        if (test::TestDatabases::postgres())
            QSKIP("a SQLite matter");
        m_harness->start();
        m_client = std::make_unique<AuthClient>(m_harness->baseUrl());
        const Session session =
            test::waitFor(m_client->registerAccount(registration(QStringLiteral("a@example.com"))));
        QStringList files;
        for (const QString& suffix : suffixes)
            files << m_harness->config().database + suffix;
        if (!freeze(files))
            QSKIP("chattr +i is refused here (it needs root and a filesystem such as ext4)");
        m_frozen = files;
        if (suffixes.contains(QStringLiteral("-shm")))
            QTest::ignoreMessage(QtCriticalMsg,
                                 QRegularExpression(QStringLiteral("-shm while the server runs")));
        const auto me = [&] {
            return m_harness
                ->request("GET", "/auth/me", {}, {},
                          {{"Authorization", "Bearer " + session.token.toStdString()}})
                .status;
        };
        const auto registerAs = [&](const std::string& email) {
            return m_harness
                ->request("POST", "/auth/register",
                          R"({"email":")" + email + R"(","password":"quiet-otter-42"})",
                          "application/json")
                .status;
        };
        QCOMPARE(me(), 200);
        QCOMPARE(registerAs("b@example.com"), 503);
        QCOMPARE(me(), 200);
        // Writable again, the same server goes on.
        thaw(std::exchange(m_frozen, {}));
        QCOMPARE(me(), 200);
        QCOMPARE(registerAs("c@example.com"), 200);
        QVERIFY(freeze(files));
        m_frozen = files;
        // Every connection closes over the frozen files.
        m_client.reset();
        m_harness.reset();
    }

    // A connection leased when the -shm froze holds the process's writable map of it: no other
    // is opened beside it (a read would write through that map) until it is given back.
    void readsWaitForTheConnectionsOverTheShm() {
        if (test::TestDatabases::postgres())
            QSKIP("a SQLite matter");
        server::DatabaseSettings settings;
        settings.location = m_env->root() + QStringLiteral("/held.sqlite");
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("created a new empty database")));
        server::Database database(settings);
        database.migrate();
        const auto version = [&] {
            server::Database::Lease lease(database);
            const auto rows = database.run(QStringLiteral("SELECT version FROM schema_version"));
            return rows->next() ? rows->value(0).toInt() : -1;
        };
        std::promise<void> held;
        std::promise<void> done;
        std::thread request([&] {
            server::Database::Lease lease(database);
            database.run(QStringLiteral("SELECT version FROM schema_version"));
            held.set_value();
            done.get_future().wait();
        });
        bool givenBack = false;
        const auto giveBack = [&] {
            if (!std::exchange(givenBack, true)) {
                done.set_value();
                request.join();
            }
        };
        // Also when a check fails and the test returns early.
        const auto guard = qScopeGuard(giveBack);
        held.get_future().wait();
        const QStringList files{settings.location, settings.location + QStringLiteral("-wal"),
                                settings.location + QStringLiteral("-shm")};
        if (!freeze(files))
            QSKIP("chattr +i is refused here (it needs root and a filesystem such as ext4)");
        m_frozen = files;
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("-shm while the server runs")));
        QVERIFY_THROWS_EXCEPTION(server::DatabaseUnavailable, version());
        giveBack();
        QCOMPARE(version(), server::Database::latestVersion());
    }

    // A -shm that cannot be written is refused at start, by name.
    void unwritableShmIsRefusedAtStart() {
        if (test::TestDatabases::postgres())
            QSKIP("a SQLite matter");
        server::DatabaseSettings settings;
        settings.location = m_env->root() + QStringLiteral("/frozen.sqlite");
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("created a new empty database")));
        server::Database running(settings);
        running.migrate();
        const QString shm = settings.location + QStringLiteral("-shm");
        QVERIFY(QFile::exists(shm));
        if (!freeze({shm}))
            QSKIP("chattr +i is refused here (it needs root and a filesystem such as ext4)");
        m_frozen = QStringList{shm};
        try {
            server::Database second(settings);
            QFAIL("a database whose -shm cannot be written was opened");
        } catch (const server::DatabaseUnavailable& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("cannot write ") + shm),
                     e.what());
        }
    }

    // An outage writes one line per cause and 10 s, the next telling how many were held back.
    void outageLinesAreRateLimited() {
        if (test::TestDatabases::postgres())
            QSKIP("the file is SQLite's; the lines are the same on PostgreSQL");
        m_harness->start();
        QVERIFY(QFile::remove(m_harness->config().database));
        static std::atomic<int> outageLines{0};
        static QString lastLine;
        outageLines = 0;
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
                if (text.contains(QLatin1String("database unavailable"))) {
                    ++outageLines;
                    lastLine = text;
                }
            });
        const auto registerOnce = [&](int i) {
            return m_harness
                ->request("POST", "/auth/register",
                          R"({"email":"b)" + std::to_string(i) +
                              R"(@example.com","password":"quiet-otter-42"})",
                          "application/json")
                .status;
        };
        for (int i = 0; i < 20; ++i)
            QCOMPARE(registerOnce(i), 503);
        const int first = outageLines;
        m_harness->clock().advance(10 * 1000);
        QCOMPARE(registerOnce(20), 503);
        const int second = outageLines;
        const QString line = lastLine;
        qInstallMessageHandler(previous);
        QCOMPARE(first, 1);
        QCOMPARE(second, 2);
        QVERIFY2(line.contains(QLatin1String("(and 19 more like it)")), qPrintable(line));
    }

    // Gates that cannot be released during an outage write one line per cause and 10 s.
    void unreleasedGateLinesAreRateLimited() {
        if (test::TestDatabases::postgres())
            QSKIP("the outage is a deleted SQLite file; the lines are the same on PostgreSQL");
        server::DatabaseSettings settings;
        settings.location = m_env->root() + QStringLiteral("/gates.sqlite");
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("created a new empty database")));
        server::Database database(settings);
        database.migrate();
        server::ManualServerClock clock(1'700'000'000'000);
        server::CheckGate gate(clock, &database);
        std::vector<server::CheckGate::Claim> claims;
        for (int i = 0; i < 6; ++i)
            claims.push_back(*gate.claim(QString::number(i).repeated(64)));
        QVERIFY(QFile::remove(settings.location));
        static QStringList lines;
        lines.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
                if (text.contains(QLatin1String("check gate not released")))
                    lines << text;
            });
        while (claims.size() > 1)
            claims.pop_back();
        const qsizetype first = lines.size();
        clock.advance(10 * 1000);
        claims.clear();
        qInstallMessageHandler(previous);
        QCOMPARE(first, 1);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.last().contains(QLatin1String("(and 4 more like it)")),
                 qPrintable(lines.last()));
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
