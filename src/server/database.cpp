#include "database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlDriver>
#include <QSqlError>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

namespace corvena::server {

namespace {

Q_LOGGING_CATEGORY(databaseLog, "corvena.accountd.database")

std::atomic<int> nextDatabaseId{0};

// SQLite counts every allocation under one process-wide mutex unless told not to; with many
// threads reading at once they queue on it. It can be turned off only before SQLite starts, so
// this runs before the first connection (later calls are refused by SQLite and change nothing).
void turnOffSqliteMemoryStatistics() {
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

// Versioned schema: each entry moves the schema up by one version. Types are the common ground
// of SQLite and PostgreSQL (TEXT, BIGINT, INTEGER 0/1 for truth values).
const std::vector<std::vector<const char*>>& migrations() {
    static const std::vector<std::vector<const char*>> steps = {
        {
            "CREATE TABLE users ("
            " id TEXT PRIMARY KEY,"
            " email TEXT NOT NULL,"
            " email_key TEXT NOT NULL UNIQUE,"
            " password_hash TEXT,"
            " name TEXT,"
            " created_at TEXT NOT NULL,"
            " marketing_consent INTEGER NOT NULL DEFAULT 0,"
            " marketing_source TEXT,"
            " use_case TEXT,"
            " locale TEXT,"
            " country TEXT,"
            " email_verified INTEGER NOT NULL DEFAULT 0,"
            " last_mail_at BIGINT)",
            "CREATE TABLE sessions ("
            " token_hash TEXT PRIMARY KEY,"
            " user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
            " created_at BIGINT NOT NULL,"
            " last_used_at BIGINT NOT NULL)",
            "CREATE INDEX sessions_user ON sessions(user_id)",
            "CREATE TABLE mail_links ("
            " token_hash TEXT PRIMARY KEY,"
            " user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
            " purpose TEXT NOT NULL,"
            " expires_at BIGINT NOT NULL,"
            " used_at BIGINT)",
            "CREATE INDEX mail_links_user ON mail_links(user_id)",
            "CREATE TABLE login_failures ("
            " email_hash TEXT PRIMARY KEY,"
            " failures INTEGER NOT NULL,"
            " last_failed_at BIGINT NOT NULL)",
            "CREATE TABLE oauth_states ("
            " state_hash TEXT PRIMARY KEY,"
            " provider TEXT NOT NULL,"
            " verifier TEXT NOT NULL,"
            " browser_hash TEXT NOT NULL,"
            " expires_at BIGINT NOT NULL,"
            " status TEXT NOT NULL,"
            " user_id TEXT REFERENCES users(id) ON DELETE CASCADE,"
            " error TEXT)",
        },
        {
            // Failed-check counters are pruned by age.
            "CREATE INDEX login_failures_last ON login_failures(last_failed_at)",
        },
        {
            // Per-address limits shared by every process over one PostgreSQL database.
            "CREATE TABLE rate_counts ("
            " scope TEXT NOT NULL,"
            " address TEXT NOT NULL,"
            " window_start BIGINT NOT NULL,"
            " events INTEGER NOT NULL,"
            " PRIMARY KEY (scope, address, window_start))",
            // The per-account check gate shared by every process over one PostgreSQL database.
            "CREATE TABLE check_gates ("
            " gate_key TEXT PRIMARY KEY,"
            " holder TEXT NOT NULL,"
            " held_until BIGINT NOT NULL)",
        },
        {
            // Every failure counter of an account, whatever address or device it counts, so a
            // reset can lift them all.
            "ALTER TABLE login_failures ADD COLUMN account_hash TEXT",
            "CREATE INDEX login_failures_account ON login_failures(account_hash)",
            // Devices that signed in to an account before (their token's hash): their sign-ins
            // are gated and counted apart from strangers'.
            "CREATE TABLE devices ("
            " token_hash TEXT PRIMARY KEY,"
            " user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
            " created_at BIGINT NOT NULL)",
            "CREATE INDEX devices_user ON devices(user_id)",
            "CREATE INDEX devices_created ON devices(created_at)",
        },
    };
    return steps;
}

// Never the statement's values. PostgreSQL's texts can quote them ("Key (email_key)=(…)"), so
// from PostgreSQL only the driver's text and the SQLSTATE are kept.
[[noreturn]] void fail(const QString& what, const QSqlError& error, bool lost = false) {
    // SQLSTATEs have five characters, SQLite's codes at most four digits.
    const bool postgres = error.nativeErrorCode().size() == 5;
    const QString detail = postgres ? error.driverText() + QStringLiteral(" (SQLSTATE ") +
                                          error.nativeErrorCode() + QLatin1Char(')')
                                    : error.text();
    const std::string text = (what + QStringLiteral(": ") + detail).toStdString();
    if (lost)
        throw ConnectionLost(text);
    throw DatabaseUnavailable(text);
}

// The calling thread's leases, innermost first, and the database it is writing to.
thread_local Database::Lease* currentLease = nullptr;
thread_local const Database* writingTo = nullptr;

int defaultPoolSize(bool postgres) {
    return postgres ? 16 : std::clamp(QThread::idealThreadCount(), 2, 16);
}

} // namespace

Database::Database(DatabaseSettings settings)
    : m_settings(std::move(settings))
    , m_postgres(m_settings.location.startsWith(QLatin1String("postgresql://")) ||
                 m_settings.location.startsWith(QLatin1String("postgres://")))
    , m_prefix(QStringLiteral("corvena-accountd-%1-").arg(nextDatabaseId++))
    , m_poolSize(m_settings.poolSize > 0 ? m_settings.poolSize : defaultPoolSize(m_postgres))
    , m_files(m_settings.location) {
    if (!m_postgres) {
        turnOffSqliteMemoryStatistics();
        const QFileInfo file(m_settings.location);
        QDir().mkpath(file.absolutePath());
        // A -shm SQLite cannot write would be written through its memory map anyway, and that
        // ends the process; a database or -wal that cannot be written only refuses writes.
        const QStringList unwritable = m_files.unwritable();
        if (unwritable.contains(m_files.database()) && !file.exists())
            throw DatabaseUnavailable((QStringLiteral("cannot create ") + m_files.database() +
                                       QStringLiteral(": its folder cannot be written"))
                                          .toStdString());
        if (unwritable.contains(m_files.shm()))
            throw DatabaseUnavailable(
                (QFileInfo::exists(m_files.shm())
                     ? QStringLiteral("cannot write ") + m_files.shm() +
                           QStringLiteral(" (SQLite's shared index of the -wal file); make it "
                                          "writable, or remove it while no server runs")
                     : QStringLiteral("cannot write ") + m_files.shm() +
                           QStringLiteral(": SQLite cannot make it in a folder it cannot write"))
                    .toStdString());
        if (!unwritable.isEmpty())
            qCWarning(databaseLog).noquote()
                << "cannot write" << unwritable.join(QStringLiteral(", "))
                << "- reads are answered, writes refused";
        claimFile();
    }
}

// SQLite serves one process: the writer queue and the limits are this process's own. A second
// server over the same file is told so at start (it still runs, with SQLite's busy timeout).
void Database::claimFile() {
    const QByteArray lock =
        QFile::encodeName(m_settings.location + QStringLiteral(".accountd-lock"));
    m_lockFd = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lockFd >= 0 && ::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        qCWarning(databaseLog).noquote()
            << "another corvena-accountd process uses" << m_settings.location
            << "- SQLite is for one process; limits and the writer queue are per process. Use "
               "PostgreSQL for several processes.";
}

void Database::rememberFile() {
    struct stat file {};
    if (m_postgres || ::stat(QFile::encodeName(m_settings.location).constData(), &file) != 0)
        return;
    m_fileDevice = quint64(file.st_dev);
    m_fileInode = quint64(file.st_ino);
    m_fileKnown = true;
}

bool Database::fileInPlace() {
    if (m_postgres || !m_fileKnown)
        return true;
    if (m_fileGone)
        return false;
    struct stat file {};
    const bool same = ::stat(QFile::encodeName(m_settings.location).constData(), &file) == 0 &&
                      quint64(file.st_dev) == m_fileDevice && quint64(file.st_ino) == m_fileInode;
    if (!same && !m_fileGone.exchange(true))
        qCCritical(databaseLog).noquote()
            << "the database file" << m_settings.location
            << "was deleted or replaced while the server runs; writes are refused until the "
               "file is restored and the server restarted";
    return same;
}

struct Database::PoolWaiter {
    std::condition_variable woken;
    bool called = false;
};

void Database::requireWritableFiles(bool writing) {
    if (m_postgres)
        return;
    const QStringList unwritable = m_files.unwritable();
    const bool shmFrozen = unwritable.contains(m_files.shm());
    if (m_shmFrozen.exchange(shmFrozen) != shmFrozen) {
        if (shmFrozen)
            qCCritical(databaseLog).noquote()
                << "cannot write" << m_files.shm()
                << "while the server runs: SQLite writes to it through a memory map, so every "
                   "connection over it is closed and reads go on through an index of the -wal "
                   "in memory; writes are refused until it can be written again";
        else
            qCInfo(databaseLog).noquote() << m_files.shm() << "can be written again";
    }
    if (!settleConnections(shmFrozen))
        throw DatabaseUnavailable((QStringLiteral("connections opened over ") + m_files.shm() +
                                   QStringLiteral(" before it changed are still in use"))
                                      .toStdString());
    if (writing && !unwritable.isEmpty())
        throw DatabaseUnavailable(
            (QStringLiteral("cannot write ") + unwritable.join(QStringLiteral(", ")))
                .toStdString());
}

bool Database::settleConnections(bool shmFrozen) {
    // Asked before every statement: the pool's mutex only once something changed.
    if (m_openOverFrozenShm == shmFrozen && !m_draining)
        return true;
    std::vector<std::shared_ptr<PoolWaiter>> refused;
    bool settled = false;
    {
        std::lock_guard lock(m_poolMutex);
        if (m_openOverFrozenShm == shmFrozen && !m_draining)
            return true;
        if (!m_draining) {
            m_draining = true;
            // Waiters would take a connection of the old kind, or open one beside them.
            while (auto waiter = callWaiter())
                refused.push_back(std::move(waiter));
        }
        // Closed idle connections stay in the pool and open again when taken.
        for (QSqlDatabase& db : m_idle)
            if (db.isOpen())
                closeLocked(db);
        const QString own =
            m_prefix + QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()));
        const auto ownOpen = std::find(m_threadOpen.begin(), m_threadOpen.end(), own);
        if (ownOpen != m_threadOpen.end()) {
            QSqlDatabase db = QSqlDatabase::database(own, false);
            closeWithoutCheckpoint(db);
            db.close();
            m_threadOpen.erase(ownOpen);
        }
        // Leased ones close as they come back (release()).
        if (m_pooled == int(m_idle.size()) && m_threadOpen.empty()) {
            m_openOverFrozenShm = shmFrozen;
            m_draining = false;
            settled = true;
        }
    }
    for (const auto& waiter : refused)
        waiter->woken.notify_one();
    return settled;
}

void Database::closeWithoutCheckpoint(QSqlDatabase& db) {
    if (m_postgres || !db.isOpen() ||
        (!m_openOverFrozenShm && !m_files.unwritable().contains(m_files.shm())))
        return;
    const QVariant handle = db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0) {
        if (sqlite3* connection = *static_cast<sqlite3* const*>(handle.constData()))
            sqlite3_db_config(connection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
}

Database::~Database() {
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    {
        std::lock_guard pool(m_poolMutex);
        // Queries first: a connection is removed only once nothing uses it.
        m_statements.clear();
        for (QSqlDatabase& db : m_idle) {
            closeWithoutCheckpoint(db);
            db.close();
        }
        m_idle.clear();
    }
    std::lock_guard lock(m_mutex);
    // Only the calling thread's own connection can be reached here; pooled ones were closed.
    const QString own =
        m_prefix + QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()));
    for (const QString& name : m_names) {
        if (name == own) {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            closeWithoutCheckpoint(db);
        }
        QSqlDatabase::removeDatabase(name);
    }
}

struct Database::Statements {
    std::map<QString, Database::Rows> bySql;
};

Database::Lease::Lease(Database& database)
    : m_database(database)
    , m_outer(currentLease) {
    currentLease = this;
}

Database::Lease::~Lease() {
    currentLease = m_outer;
    m_statements = nullptr;
    if (m_connection)
        m_database.release(*m_connection);
}

void Database::giveBackConnection() {
    // Inside a transaction the connection is the transaction's.
    if (writingTo == this)
        return;
    for (Lease* lease = currentLease; lease; lease = lease->m_outer) {
        if (&lease->m_database == this && lease->m_connection) {
            lease->m_statements = nullptr;
            release(*lease->m_connection);
            lease->m_connection.reset();
            return;
        }
    }
}

int Database::openConnections() {
    std::lock_guard lock(m_poolMutex);
    return m_pooled;
}

QSqlDatabase Database::connection() {
    Lease* lease = currentLease;
    while (lease && &lease->m_database != this)
        lease = lease->m_outer;
    if (!lease)
        return threadConnection();
    if (lease->m_connection)
        return *lease->m_connection;

    std::unique_lock lock(m_poolMutex);
    std::optional<QSqlDatabase> taken;
    bool opensNew = false;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(m_settings.poolWaitMs);
    std::shared_ptr<PoolWaiter> waiter;
    for (bool first = true;; first = false) {
        if (m_draining) {
            if (waiter)
                std::erase(m_waiters, waiter);
            throw DatabaseUnavailable("the database's connections are being closed");
        }
        // A running request may take a connection a woken waiter has not reached yet: that
        // keeps connections busy instead of idle until a sleeping thread runs. The waiter then
        // queues again, at the front.
        if (!m_idle.empty()) {
            taken = std::move(m_idle.back());
            m_idle.pop_back();
            break;
        }
        if (m_pooled < m_poolSize) {
            ++m_pooled;
            opensNew = true;
            break;
        }
        if (first) {
            waiter = std::make_shared<PoolWaiter>();
            m_waiters.push_back(waiter);
        } else {
            m_waiters.push_front(waiter);
        }
        waiter->called = false;
        if (!waiter->woken.wait_until(lock, deadline, [&waiter] { return waiter->called; })) {
            // Not called, so still queued.
            m_waiters.erase(std::find(m_waiters.begin(), m_waiters.end(), waiter));
            if (m_idle.empty())
                throw DatabaseUnavailable("no database connection became free");
            // One came free for a waiter called just before: taken at the top.
        }
    }
    lock.unlock();
    if (taken) {
        // A released connection belongs to no thread; this one takes it.
        taken->driver()->moveToThread(QThread::currentThread());
        lease->m_connection = std::move(taken);
        if (!lease->m_connection->isOpen())
            reopen(*lease->m_connection);
    } else {
        Q_ASSERT(opensNew);
        try {
            lease->m_connection = openPooled();
        } catch (...) {
            std::shared_ptr<PoolWaiter> called;
            {
                std::lock_guard again(m_poolMutex);
                --m_pooled;
                called = callWaiter();
            }
            if (called)
                called->woken.notify_one();
            throw;
        }
    }
    if (m_postgres) {
        std::lock_guard again(m_poolMutex);
        lease->m_statements = statementsOf(*lease->m_connection);
    }
    return *lease->m_connection;
}

Database::Statements* Database::statementsOf(const QSqlDatabase& db) {
    auto& statements = m_statements[db.connectionName()];
    if (!statements)
        statements = std::make_unique<Statements>();
    return statements.get();
}

Database::Rows Database::prepare(QSqlDatabase& db, const QString& sql, bool& ok) {
    Statements* statements = leasedStatements();
    const auto found =
        statements ? statements->bySql.find(sql) : std::map<QString, Rows>::iterator{};
    if (statements && found != statements->bySql.end() && found->second.use_count() == 1) {
        ok = true;
        return found->second;
    }
    auto query = std::make_shared<QSqlQuery>(db);
    ok = query->prepare(sql);
    if (ok && statements && found == statements->bySql.end())
        statements->bySql.emplace(sql, query);
    return query;
}

void Database::forget(const QString& sql) {
    if (Statements* statements = leasedStatements())
        statements->bySql.erase(sql);
}

Database::Statements* Database::leasedStatements() const {
    for (Lease* lease = currentLease; lease; lease = lease->m_outer)
        if (&lease->m_database == this)
            return lease->m_statements;
    return nullptr;
}

void Database::release(QSqlDatabase db) {
    // Closed before it goes back while the -shm changed under it (one that slips past this is
    // closed among the idle ones).
    if (m_draining)
        close(db);
    db.driver()->moveToThread(nullptr);
    std::shared_ptr<PoolWaiter> called;
    {
        std::lock_guard lock(m_poolMutex);
        m_idle.push_back(std::move(db));
        called = callWaiter();
    }
    // Outside the mutex, so the woken thread does not wake only to wait for it; the shared
    // pointer keeps its condition alive meanwhile.
    if (called)
        called->woken.notify_one();
}

std::shared_ptr<Database::PoolWaiter> Database::callWaiter() {
    if (m_waiters.empty())
        return nullptr;
    auto next = std::move(m_waiters.front());
    m_waiters.pop_front();
    next->called = true;
    return next;
}

bool Database::connectionLost(const QSqlError& error) const {
    if (!m_postgres)
        return false;
    if (error.type() == QSqlError::ConnectionError)
        return true;
    // Every error PostgreSQL itself reports has an SQLSTATE; none means the link failed. Class 08
    // is a connection exception, 57P01–57P03 a server shutting down or starting.
    const QString code = error.nativeErrorCode();
    return code.isEmpty() || code.startsWith(QLatin1String("08")) ||
           code == QLatin1String("57P01") || code == QLatin1String("57P02") ||
           code == QLatin1String("57P03");
}

void Database::close(QSqlDatabase& db) {
    std::lock_guard lock(m_poolMutex);
    closeLocked(db);
}

void Database::closeLocked(QSqlDatabase& db) {
    std::erase(m_threadOpen, db.connectionName());
    const auto found = m_statements.find(db.connectionName());
    if (found != m_statements.end())
        found->second->bySql.clear();
    closeWithoutCheckpoint(db);
    db.close();
}

void Database::reopen(QSqlDatabase& db) {
    close(db);
    if (!db.open())
        fail(QStringLiteral("cannot open the database"), db.lastError());
    setUp(db);
}

QSqlDatabase Database::openPooled() {
    static std::atomic<int> nextPooled{0};
    return open(m_prefix + QStringLiteral("pool-") + QString::number(nextPooled++));
}

int Database::latestVersion() {
    return int(migrations().size());
}

QSqlDatabase Database::threadConnection() {
    const QString name =
        m_prefix + QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()));
    const bool known = QSqlDatabase::contains(name);
    QSqlDatabase db = known ? QSqlDatabase::database(name, false) : QSqlDatabase();
    if (known && db.isOpen())
        return db;
    {
        std::lock_guard lock(m_poolMutex);
        if (m_draining)
            throw DatabaseUnavailable("the database's connections are being closed");
        m_threadOpen.push_back(name);
    }
    try {
        if (!known)
            return open(name);
        if (!db.open())
            fail(QStringLiteral("cannot open the database"), db.lastError());
        setUp(db);
        return db;
    } catch (...) {
        std::lock_guard lock(m_poolMutex);
        std::erase(m_threadOpen, name);
        throw;
    }
}

QSqlDatabase Database::open(const QString& name) {
    QSqlDatabase db;
    if (m_postgres) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        const QUrl url(m_settings.location);
        db.setHostName(url.host());
        if (url.port() > 0)
            db.setPort(url.port());
        db.setDatabaseName(url.path().mid(1));
        db.setUserName(url.userName(QUrl::FullyDecoded));
        db.setPassword(url.password(QUrl::FullyDecoded));
        // Only plain connection keywords pass; a value cannot carry a blank or quote into the
        // connection string.
        QStringList options;
        const QUrlQuery query(url);
        for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
            static const QStringList allowed = {
                QStringLiteral("sslmode"),         QStringLiteral("sslrootcert"),
                QStringLiteral("sslcert"),         QStringLiteral("sslkey"),
                QStringLiteral("connect_timeout"), QStringLiteral("application_name")};
            if (allowed.contains(key) && !value.contains(QLatin1Char(' ')) &&
                !value.contains(QLatin1Char('\'')) && !value.contains(QLatin1Char(';')))
                options << key + QLatin1Char('=') + value;
        }
        db.setConnectOptions(options.join(QLatin1Char(';')));
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(m_settings.location);
        db.setConnectOptions(
            QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_settings.busyTimeoutMs));
    }
    {
        std::lock_guard lock(m_mutex);
        m_names.push_back(name);
    }
    if (!db.isValid())
        throw DatabaseUnavailable("the Qt SQL driver for this database is not installed");
    if (!db.open())
        fail(QStringLiteral("cannot open the database"), db.lastError());
    setUp(db);
    return db;
}

void Database::setUp(QSqlDatabase& db) {
    QSqlQuery pragma(db);
    if (!m_postgres) {
        // WAL lets readers go on during a write; FULL syncs every commit before the answer.
        for (const char* statement :
             {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON"}) {
            if (!pragma.exec(QString::fromLatin1(statement)))
                fail(QStringLiteral("cannot set up the database"), pragma.lastError());
        }
    }
}

Database::Rows Database::run(const QString& sql, const QVariantList& values) {
    std::unique_lock<std::recursive_mutex> writing(m_writeMutex, std::defer_lock);
    if (!m_postgres && !sql.startsWith(QLatin1String("SELECT"))) {
        writing.lock();
        if (!fileInPlace())
            throw DatabaseUnavailable("the database file was deleted or replaced");
    }
    requireWritableFiles(writing.owns_lock());
    for (int attempt = 0;; ++attempt) {
        QSqlDatabase db = connection();
        // PostgreSQL cannot prepare schema statements; those carry no values, so they run as
        // they are.
        bool ok = false;
        const Rows query =
            values.isEmpty() ? std::make_shared<QSqlQuery>(db) : prepare(db, sql, ok);
        if (values.isEmpty()) {
            ok = query->exec(sql);
        } else if (ok) {
            for (int i = 0; i < int(values.size()); ++i)
                query->bindValue(i, values[i]);
            ok = query->exec();
            // A failed statement is prepared afresh next time (say a schema changed under it).
            if (!ok)
                forget(sql);
        }
        if (ok)
            return query;
        const QSqlError error = query->lastError();
        const bool lost = connectionLost(error);
        // Inside a transaction the whole transaction is run again (write()), not this statement.
        if (lost && attempt == 0 && writingTo != this) {
            reopen(db);
            continue;
        }
        if (error.type() == QSqlError::ConnectionError)
            close(db);
        fail(QStringLiteral("a statement failed"), error, lost);
    }
}

void Database::begin(QSqlDatabase& db) {
    QSqlQuery query(db);
    // IMMEDIATE takes SQLite's write lock at once, so two writers queue on the busy timeout
    // instead of failing when a read lock would have to be upgraded.
    if (!query.exec(m_postgres ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE")))
        fail(QStringLiteral("cannot begin a transaction"), query.lastError(),
             connectionLost(query.lastError()));
}

void Database::write(const std::function<void()>& work) {
    std::unique_lock<std::recursive_mutex> writing(m_writeMutex, std::defer_lock);
    if (!m_postgres) {
        writing.lock();
        if (!fileInPlace())
            throw DatabaseUnavailable("the database file was deleted or replaced");
        requireWritableFiles(true);
    }
    for (int attempt = 0;; ++attempt) {
        QSqlDatabase db = connection();
        const Database* outer = writingTo;
        try {
            begin(db);
            writingTo = this;
            work();
            QSqlQuery commit(db);
            // A commit whose answer was lost may have been applied: it is not run again.
            if (!commit.exec(QStringLiteral("COMMIT")))
                fail(QStringLiteral("cannot commit"), commit.lastError());
            writingTo = outer;
            return;
        } catch (const ConnectionLost&) {
            writingTo = outer;
            // Nothing of a transaction on a dropped connection was committed: run it again once.
            if (attempt > 0 || outer == this)
                throw;
            reopen(db);
        } catch (...) {
            writingTo = outer;
            QSqlQuery rollback(db);
            rollback.exec(QStringLiteral("ROLLBACK"));
            throw;
        }
    }
}

int Database::schemaVersion() {
    const Rows query = run(QStringLiteral("SELECT version FROM schema_version"));
    return query->next() ? query->value(0).toInt() : 0;
}

void Database::migrate() {
    // On a pooled connection, given back at the end: one kept by the starting thread would
    // hold the -shm's memory map open for good.
    Lease lease(*this);
    // A current schema needs no write, so a server whose database cannot be written still starts
    // (and answers 503 to what would write).
    try {
        if (schemaVersion() == latestVersion()) {
            rememberFile();
            return;
        }
    } catch (const DatabaseUnavailable&) {
        // No schema yet: created below.
    }
    bool created = false;
    write([this, &created] {
        // Several server processes may start at once over one PostgreSQL database.
        if (m_postgres)
            run(QStringLiteral("SELECT pg_advisory_xact_lock(87870001)"));
        run(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"));
        const Rows current = run(QStringLiteral("SELECT version FROM schema_version"));
        int version = 0;
        if (current->next()) {
            version = current->value(0).toInt();
        } else {
            run(QStringLiteral("INSERT INTO schema_version (version) VALUES (0)"));
            created = true;
        }
        if (version > latestVersion())
            throw DatabaseUnavailable("the database was made by a newer corvena-accountd");
        for (int step = version; step < latestVersion(); ++step) {
            for (const char* statement : migrations()[std::size_t(step)])
                run(QString::fromLatin1(statement));
        }
        run(QStringLiteral("UPDATE schema_version SET version = ?"), {latestVersion()});
    });
    rememberFile();
    // A new empty database where one was expected means every account is gone: say so.
    if (created)
        qCWarning(databaseLog).noquote()
            << "created a new empty database"
            << (m_postgres ? QStringLiteral("(PostgreSQL)") : m_settings.location);
}

} // namespace corvena::server
