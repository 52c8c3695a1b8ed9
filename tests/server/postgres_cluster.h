#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace corvena::test {

// A throwaway PostgreSQL cluster in a temporary folder, on 127.0.0.1 with a free port, trusting
// local connections. The server is a child of the test and dies with it.
class PostgresCluster {
public:
    // The folder of initdb and pg_ctl, or empty when PostgreSQL is not installed.
    static QString binDir();
    // Under CI (CI=true) a cluster that cannot be had fails the suite: a broken PostgreSQL
    // install must not pass as skipped.
    static bool requiredByCi() {
        const QString ci = qEnvironmentVariable("CI").toLower();
        return ci == QLatin1String("true") || ci == QLatin1String("1");
    }

    PostgresCluster();
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    // Runs initdb and starts the server; the error text on failure, empty on success.
    QString start();
    // A fresh, empty database: its postgresql:// address.
    QString createDatabase();

private:
    QString run(const QString& program, const QStringList& arguments);

    QTemporaryDir m_dir;
    int m_port = 0;
    int m_databases = 0;
    QProcess m_server;
};

} // namespace corvena::test
