#pragma once

#include "sqlite_files.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace corvena::server {

// The database cannot be reached or written; the server answers 503.
class DatabaseUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The connection dropped under a statement (a PostgreSQL restart); it is opened again and the
// statement, or the whole write transaction, run once more.
class ConnectionLost : public DatabaseUnavailable {
public:
    using DatabaseUnavailable::DatabaseUnavailable;
};

struct DatabaseSettings {
    // A file path (SQLite) or a postgresql:// address.
    QString location;
    int busyTimeoutMs = 5000;
    // Connections requests share; 0: 16 on PostgreSQL, the cores (at most 16) on SQLite.
    int poolSize = 0;
    // How long a request waits for a free connection before it answers 503.
    int poolWaitMs = 10000;
};

// Qt SQL connections. A request holds one connection of a bounded pool from its first statement
// to its end (a Lease); code outside any lease (start-up, tests) has one of its own per thread.
// Every statement is prepared with bound values; no outside text is ever spliced in.
class Database {
    struct Statements;

public:
    // Scopes the calling thread's statements on `database` to one pooled connection, taken at the
    // first statement and given back when the lease ends. Leases nest per thread.
    class Lease {
    public:
        explicit Lease(Database& database);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

    private:
        friend class Database;
        Database& m_database;
        Lease* m_outer;
        std::optional<QSqlDatabase> m_connection;
        // The prepared statements of m_connection (PostgreSQL), while it is held.
        Statements* m_statements = nullptr;
    };

    explicit Database(DatabaseSettings settings);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    bool isPostgres() const { return m_postgres; }

    // Creates or upgrades the schema; run once before serving.
    void migrate();
    int schemaVersion();

    // The answer of one statement. On a pooled PostgreSQL connection it is the statement's
    // prepared query, run again by the next run() of the same text once this handle is gone.
    using Rows = std::shared_ptr<QSqlQuery>;

    // Runs one statement with its values bound in order.
    Rows run(const QString& sql, const QVariantList& values = {});
    // Runs `work` in one write transaction.
    void write(const std::function<void()>& work);

    // The highest schema version this build knows.
    static int latestVersion();

    int poolSize() const { return m_poolSize; }
    // Gives the calling thread's leased connection back before long work without the database
    // (a password hash); the next statement takes one again. No query of it may be alive.
    void giveBackConnection();
    // SQLite: false once the database file was deleted or replaced under the running server
    // (writes then answer 503: they would go to a file no one can open again).
    bool fileInPlace();
    // SQLite: throws DatabaseUnavailable, naming them, when the database, -wal or -shm cannot be
    // written and `writing`. Asked before every statement. A -shm that can no longer be written
    // (or can again) first closes every connection: they share one writable memory map of it,
    // and SQLite writes to it even to read, which would end the process (SIGBUS). Connections
    // opened after read the -wal through an index of their own in memory.
    void requireWritableFiles(bool writing);
    // Pooled connections open now (idle or leased).
    int openConnections();

private:
    QSqlDatabase connection();
    QSqlDatabase threadConnection();
    QSqlDatabase openPooled();
    QSqlDatabase open(const QString& name);
    void setUp(QSqlDatabase& db);
    void release(QSqlDatabase db);
    struct PoolWaiter;
    // With m_poolMutex held, after a connection or a place for one was freed: the longest
    // waiter, taken off the queue and marked called, for the caller to wake once it unlocks.
    std::shared_ptr<PoolWaiter> callWaiter();
    void begin(QSqlDatabase& db);
    // A PostgreSQL connection that dropped (a server restart): the statement may be run again.
    bool connectionLost(const QSqlError& error) const;
    void reopen(QSqlDatabase& db);
    // Closes `db`, dropping the statements prepared on it first.
    void close(QSqlDatabase& db);
    // With m_poolMutex held: the prepared statements of the pooled connection `db`.
    Statements* statementsOf(const QSqlDatabase& db);
    // Those of the connection the calling thread leases now, if any.
    Statements* leasedStatements() const;
    // `sql` prepared on `db`: once per pooled PostgreSQL connection, else every time (and when
    // the cached one is still held by a caller).
    Rows prepare(QSqlDatabase& db, const QString& sql, bool& ok);
    void forget(const QString& sql);
    void rememberFile();
    // Before a connection closes over a -shm that cannot be written, or was opened over one:
    // the checkpoint SQLite runs at close writes to it.
    void closeWithoutCheckpoint(QSqlDatabase& db);
    // close(), with m_poolMutex held.
    void closeLocked(QSqlDatabase& db);
    // True once every connection open is one opened while the -shm was as `shmFrozen` says;
    // else closes those it can reach (idle ones, the calling thread's own) and leaves the
    // others to be closed as they come back.
    bool settleConnections(bool shmFrozen);
    void claimFile();

    DatabaseSettings m_settings;
    bool m_postgres;
    QString m_prefix;
    std::mutex m_mutex;
    std::vector<QString> m_names;
    // SQLite has one writer at a time; queueing writers here instead of in SQLite's busy handler
    // (which sleeps in growing steps and lets newcomers overtake) keeps waits short and fair.
    std::recursive_mutex m_writeMutex;

    int m_poolSize;
    std::mutex m_poolMutex;
    std::vector<QSqlDatabase> m_idle;
    // Requests waiting for a connection, longest first. Each has a condition of its own, and
    // one is woken per release: one shared condition, signalled at every release with dozens
    // of waiters, left workers queued inside glibc's pthread_cond_signal.
    std::deque<std::shared_ptr<PoolWaiter>> m_waiters;
    // Per pooled PostgreSQL connection, by its name: each statement is prepared once per
    // connection, not on every request (Qt's driver prepares, runs and deallocates a statement
    // in three round trips otherwise). Only the thread leasing a connection touches its entry.
    std::map<QString, std::unique_ptr<Statements>> m_statements;
    int m_pooled = 0;

    // The SQLite file as it was opened, to notice it deleted or replaced.
    std::atomic<bool> m_fileKnown{false};
    std::atomic<bool> m_fileGone{false};
    std::atomic<bool> m_shmFrozen{false};
    // Changed under m_poolMutex: whether the connections open now were opened over a -shm that
    // cannot be written, and whether those of the other kind are being closed (no connection is
    // opened or handed out meanwhile).
    std::atomic<bool> m_openOverFrozenShm{false};
    std::atomic<bool> m_draining{false};
    // Under m_poolMutex: the threads' own connections (outside any lease) open now, by name.
    std::vector<QString> m_threadOpen;
    quint64 m_fileDevice = 0;
    quint64 m_fileInode = 0;
    int m_lockFd = -1;
    SqliteFiles m_files;
};

} // namespace corvena::server
