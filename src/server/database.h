#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace corvena::server {

// The database cannot be reached or written; the server answers 503.
class DatabaseUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DatabaseSettings {
    // A file path (SQLite) or a postgresql:// address.
    QString location;
    int busyTimeoutMs = 5000;
};

// Qt SQL connections, one per worker thread (a QSqlDatabase may be used only by the thread that
// opened it). Every statement is prepared with bound values; no outside text is ever spliced in.
class Database {
public:
    explicit Database(DatabaseSettings settings);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    bool isPostgres() const { return m_postgres; }

    // Creates or upgrades the schema; run once before serving.
    void migrate();
    int schemaVersion();

    // Runs one statement with its values bound in order.
    QSqlQuery run(const QString& sql, const QVariantList& values = {});
    // Runs `work` in one write transaction.
    void write(const std::function<void()>& work);

    // The highest schema version this build knows.
    static int latestVersion();

private:
    QSqlDatabase connection();
    void begin(QSqlDatabase& db);

    DatabaseSettings m_settings;
    bool m_postgres;
    QString m_prefix;
    std::mutex m_mutex;
    std::vector<QString> m_names;
    // SQLite has one writer at a time; queueing writers here instead of in SQLite's busy handler
    // (which sleeps in growing steps and lets newcomers overtake) keeps waits short and fair.
    std::recursive_mutex m_writeMutex;
};

} // namespace corvena::server
