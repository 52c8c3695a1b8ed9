#pragma once

#include "platform/errors.h"
#include "postgres_cluster.h"
#include "server/account_server.h"
#include "server/server_clock.h"
#include "support/wait_for.h"

#include <QDir>
#include <QString>

#include <map>
#include <memory>
#include <string>
#include <thread>

namespace corvena::test {

// The database the server tests run on: SQLite files, or databases in one throwaway PostgreSQL
// cluster when CORVENA_TEST_DATABASE=postgresql.
class TestDatabases {
public:
    static bool postgres();
    // Starts the cluster on first use; the error text, or empty.
    static QString prepare();
    // A fresh database location inside `folder` (SQLite) or in the cluster.
    static QString fresh(const QString& folder);
    // Under CI (CI=true) a database that cannot be had fails the suite: a broken PostgreSQL
    // install must not pass as skipped.
    static bool requiredByCi();
};

// For a suite's initTestCase: prepares the database, or ends the suite (skipped on a machine
// without PostgreSQL, failed under CI).
#define CORVENA_PREPARE_TEST_DATABASE()                                                            \
    do {                                                                                           \
        const QString databaseError = corvena::test::TestDatabases::prepare();                     \
        if (!databaseError.isEmpty()) {                                                            \
            if (corvena::test::TestDatabases::requiredByCi())                                      \
                QFAIL(qPrintable(databaseError + QStringLiteral(" (required under CI)")));         \
            QSKIP(qPrintable(databaseError));                                                      \
        }                                                                                          \
    } while (false)

// The AuthException message of a failed operation, "other" for any other failure, "none".
template <typename T> QString authFailure(QCoro::Task<T> task) {
    try {
        corvena::test::waitFor(std::move(task));
    } catch (const AuthException& e) {
        return e.message();
    } catch (const std::exception&) {
        return QStringLiteral("other");
    }
    return QStringLiteral("none");
}

// A raw HTTP answer, as a browser or another client sees it.
struct RawAnswer {
    int status = 0;
    std::string body;
    std::multimap<std::string, std::string> headers;

    std::string header(const std::string& name) const;
};

// corvena-accountd in this process, on 127.0.0.1 with a free port, with a clock the test moves
// and a cheap argon2id cost. Its database and outbox stay in `folder` across restarts.
class ServerHarness {
public:
    // Configured with testConfig(); change config() before start().
    explicit ServerHarness(QString folder);
    ~ServerHarness();

    static server::ServerConfig testConfig(const QString& folder, const QString& database);

    void start();
    void stop();
    void restart();

    server::AccountServer& server() { return *m_server; }
    server::ManualServerClock& clock() { return m_clock; }
    server::ServerConfig& config() { return m_config; }
    QString baseUrl() const { return m_baseUrl; }
    QString outbox() const { return m_config.mail.outbox; }

    // Every mail in the outbox, oldest first.
    QStringList mails();
    // The link of the newest mail whose text holds `path` ("/auth/verify" or "/auth/reset").
    QString latestLink(const QString& path);

    // A request sent from a worker thread while this thread's event loop runs, so in-process
    // stand-ins (served by this thread) can answer the server meanwhile. No redirects are followed.
    RawAnswer request(const std::string& method, const std::string& target,
                      const std::string& body = {}, const std::string& contentType = {},
                      std::multimap<std::string, std::string> headers = {});

private:
    QString m_folder;
    server::ServerConfig m_config;
    server::ManualServerClock m_clock;
    std::unique_ptr<server::AccountServer> m_server;
    std::thread m_thread;
    QString m_baseUrl;
};

} // namespace corvena::test
