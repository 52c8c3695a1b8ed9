/*
 * Keeps video jobs in one SQLite file that several processes may open, with a copy of the readable
 * rows in memory to answer from. Lookups take m_mutex and call sync(), which reloads the table
 * when another connection has committed. Changes open a Transaction, which takes the file's write
 * lock before syncing, so checks made in memory hold for the file; they write the row, commit, and
 * only then alter memory. Progress is the exception: it stays in memory until update() writes the
 * row. Each store holds a locked file named after its worker, by which other processes tell
 * whether a claimed job's worker still runs.
 */
#include "sqlite_job_store.h"

#include "json/json_reader.h"
#include "platform/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

namespace corvena {

namespace {

constexpr int schemaVersion = 2;

// What a failed SQLite call means for the store's callers: SQLite's own reading of a full disk,
// another connection's lock, or the system's error where SQLite kept it.
ErrorCode storeCode(sqlite3* db, int result) {
    // An extended result code carries its primary code in the low byte: 778 (SQLITE_IOERR_WRITE) &
    // 0xff gives 10, SQLITE_IOERR.
    switch (result & 0xff) {
    case SQLITE_FULL:
        return ErrorCode::OutOfSpace;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ErrorCode::StoreBusy;
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
        // The handle is null when SQLite could not even allocate it, so there is no system error
        // to ask for and 0 stands in.
        return codeOfSystemError(db ? sqlite3_system_errno(db) : 0, ErrorCode::StoreUnavailable);
    default:
        return ErrorCode::StoreUnavailable;
    }
}

// One prepared statement, finalised when it goes.
class Statement {
public:
    // When preparing fails, the throw skips the destructor; nothing leaks, as SQLite leaves
    // m_statement null on an error.
    Statement(sqlite3* db, const char* sql)
        : m_db(db) {
        if (const int result = sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr);
            result != SQLITE_OK)
            throw ServiceError(QStringLiteral("the job store cannot prepare a statement: %1")
                                   .arg(QString::fromUtf8(sqlite3_errmsg(db))),
                               storeCode(db, result));
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters count from 1, while the columns read below count from 0. SQLITE_TRANSIENT makes
    // SQLite copy the bytes, which is needed because utf8 is gone before the statement is stepped.
    void bind(int index, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(m_statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void bindNull(int index) { sqlite3_bind_null(m_statement, index); }
    void bind(int index, double value) { sqlite3_bind_double(m_statement, index, value); }
    void bind(int index, qint64 value) { sqlite3_bind_int64(m_statement, index, value); }
    // SQLITE_ROW or SQLITE_DONE; anything else throws.
    int step() {
        const int code = sqlite3_step(m_statement);
        if (code != SQLITE_ROW && code != SQLITE_DONE)
            throw ServiceError(QStringLiteral("the job store cannot be written: %1")
                                   .arg(QString::fromUtf8(sqlite3_errmsg(m_db))),
                               storeCode(m_db, code));
        return code;
    }
    // The text is fetched before its length, so that sqlite3_column_bytes counts the UTF-8 form.
    // The bytes are copied into the QString because SQLite's pointer does not outlive the next
    // step. NULL becomes a null QString.
    QString text(int column) const {
        const auto* bytes = sqlite3_column_text(m_statement, column);
        return bytes ? QString::fromUtf8(reinterpret_cast<const char*>(bytes),
                                         sqlite3_column_bytes(m_statement, column))
                     : QString();
    }
    // To be asked before text() on the same column: SQLite leaves the type undefined once a value
    // has been converted.
    bool isNull(int column) const {
        return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
    }
    double real(int column) const { return sqlite3_column_double(m_statement, column); }
    qint64 integer(int column) const { return sqlite3_column_int64(m_statement, column); }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_statement = nullptr;
};

// A null QString would be bound as empty text, not as NULL, so add() and write() call bindNull()
// themselves for a job without a result.
QString resultText(const VideoJob& job) {
    return job.result ? json::toQString(job.result->toJson().dump()) : QString();
}

} // namespace

// Takes the worker's lock first, then opens the file, brings its schema up to date and loads the
// rows. A throwing constructor runs no destructor, so each failure after the lock is taken has to
// release what is held so far.
SqliteJobStore::SqliteJobStore(QString path)
    : m_path(std::move(path)) {
    const QFileInfo info(m_path);
    const QString workers = m_path + QStringLiteral(".workers");
    if (!QDir().mkpath(info.absolutePath()) || !QDir().mkpath(workers))
        throw ServiceError(
            QStringLiteral("the folder %1 cannot be created").arg(info.absolutePath()),
            ErrorCode::StoreUnavailable);
    // Several processes may open the file: SQLite locks it for each write. A process holds
    // its own lock while it lives, so the next start tells its jobs from a dead one's.
    for (int i = 0; i < 8; ++i)
        m_worker += QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(256), 2, 16,
                                             QLatin1Char('0'));
    const QByteArray lockPath = QFile::encodeName(workerLockPath(m_worker));
    // The lock belongs to the open file, not to the process: without O_CLOEXEC a program started
    // from here would inherit it and keep this worker looking alive after its end.
    m_lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lock < 0 || ::flock(m_lock, LOCK_EX | LOCK_NB) != 0) {
        // Read before ::close, which may overwrite errno.
        const ErrorCode code = codeOfSystemError(errno, ErrorCode::StoreUnavailable);
        if (m_lock >= 0)
            ::close(m_lock);
        m_lock = -1;
        throw ServiceError(QStringLiteral("the job store %1 cannot be locked").arg(m_path), code);
    }
    const QByteArray file = QFile::encodeName(m_path);
    // NOMUTEX leaves out SQLite's own locking of the connection, so once the store is built
    // m_mutex must be held wherever m_db is used.
    if (const int result = sqlite3_open_v2(
            file.constData(), &m_db,
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        result != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the reason and must be closed.
        // Both message and code are taken before close() frees it.
        const QString why = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
        const ErrorCode code = storeCode(m_db, result);
        close();
        throw ServiceError(QStringLiteral("the job store %1 cannot be opened: %2").arg(m_path, why),
                           code);
    }
    try {
        sqlite3_busy_timeout(m_db, 10000);
        // A job that was answered is on disk before the answer: WAL with full syncs.
        // A change of journal mode does not wait on the busy timeout: another process opening
        // the file at the same moment makes it busy for a moment.
        for (int attempt = 0;; ++attempt) {
            try {
                execute("PRAGMA journal_mode=WAL");
                break;
            } catch (const ServiceError& error) {
                if (error.code() != ErrorCode::StoreBusy || attempt == 200)
                    throw;
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
        }
        // Unlike WAL mode, which the file remembers, this setting belongs to the connection and
        // has to be made on every open.
        execute("PRAGMA synchronous=FULL");
        int version = 0;
        {
            Statement query(m_db, "PRAGMA user_version");
            if (query.step() == SQLITE_ROW)
                version = int(query.integer(0));
        }
        if (version > schemaVersion)
            throw ServiceError(
                QStringLiteral("the job store %1 was written by a newer version").arg(m_path),
                ErrorCode::StoreUnavailable);
        if (version < schemaVersion) {
            // Without the sync: load() selects from jobs and its worker column, which may not
            // exist before the steps below have run.
            Transaction setup(*this, false);
            // Another process may have set it up since the look above.
            {
                Statement again(m_db, "PRAGMA user_version");
                version = again.step() == SQLITE_ROW ? int(again.integer(0)) : 0;
            }
            // Each step lifts the file by one version. A new file has user_version 0 and runs
            // both, a version 1 file only gets the column, and if another process finished first
            // the second look gives 2 and neither runs. The CREATE therefore stays as version 1
            // had it; adding worker there would make the ALTER fail.
            if (version < 1)
                execute("CREATE TABLE IF NOT EXISTS jobs ("
                        " seq INTEGER PRIMARY KEY,"
                        " id TEXT NOT NULL UNIQUE,"
                        " created_at TEXT NOT NULL,"
                        " state TEXT NOT NULL,"
                        " progress REAL NOT NULL,"
                        " step TEXT NOT NULL,"
                        " error TEXT NOT NULL,"
                        " request TEXT NOT NULL,"
                        " result TEXT,"
                        " idempotency_key TEXT UNIQUE,"
                        " fingerprint TEXT NOT NULL)");
            if (version < 2)
                execute("ALTER TABLE jobs ADD COLUMN worker TEXT");
            execute("PRAGMA user_version=2"); // schemaVersion
            setup.commit();
        }
        load();
    } catch (...) {
        close();
        throw;
    }
}

QString SqliteJobStore::workerLockPath(const QString& worker) const {
    return m_path + QStringLiteral(".workers/") + worker + QStringLiteral(".lock");
}

// Works on a half-built store too: closing a null handle does nothing, and without a lock there is
// no file to remove. The database goes first, so this store can no longer write once others may
// see its worker as ended.
void SqliteJobStore::close() {
    sqlite3_close(m_db);
    m_db = nullptr;
    if (m_lock >= 0) {
        ::close(m_lock);
        QFile::remove(workerLockPath(m_worker));
    }
    m_lock = -1;
}

// The number means something only when compared with an earlier one from this same connection.
qint64 SqliteJobStore::dataVersion() {
    Statement query(m_db, "PRAGMA data_version");
    return query.step() == SQLITE_ROW ? query.integer(0) : 0;
}

// With m_mutex held. Reloads everything after a foreign commit and gathers in m_outside the jobs
// that are new or differ in state, step or progress, for changedElsewhere(). A job deleted
// elsewhere just drops out of memory and is not gathered.
void SqliteJobStore::sync() {
    // Another connection's commit changes the number; this one's own do not.
    const qint64 version = dataVersion();
    if (version == m_dataVersion)
        return;
    QHash<QString, VideoJob> before;
    for (const VideoJob& job : std::as_const(m_jobs))
        before.insert(job.id, job);
    load();
    for (const VideoJob& job : std::as_const(m_jobs)) {
        const auto old = before.constFind(job.id);
        if (old == before.constEnd() || old->state != job.state || old->step != job.step ||
            old->progress != job.progress)
            m_outside << job;
    }
}

// Rebuilds all the indexes together, so they agree with one another.
void SqliteJobStore::load() {
    // Taken before the rows: a commit landing between the two is then at worst loaded twice,
    // whereas a number read afterwards could hide it from the next sync().
    m_dataVersion = dataVersion();
    m_jobs.clear();
    m_order.clear();
    m_byKey.clear();
    m_fingerprints.clear();
    m_workers.clear();
    m_unreadable.clear();
    m_unfinished = 0;
    Statement rows(m_db, "SELECT seq, id, created_at, state, progress, step, error, request,"
                         " result, idempotency_key, fingerprint, worker FROM jobs ORDER BY seq");
    while (rows.step() == SQLITE_ROW) {
        VideoJob job;
        const qint64 seq = rows.integer(0);
        job.id = rows.text(1);
        job.createdAt = rows.text(2);
        // A row this version cannot read stays in the file, out of the list: its seq stays
        // taken, as the database numbers new rows after every row it holds.
        const auto unreadable = [&](const QString& why) {
            // Such a job is in none of the indexes, so find() and page() do not know it and it
            // does not count as unfinished.
            m_unreadable << QStringLiteral("row %1 (%2): %3").arg(seq).arg(job.id, why);
        };
        const auto state = jobStateNamed(rows.text(3));
        if (!state) {
            unreadable(QStringLiteral("the state \"%1\" is unknown").arg(rows.text(3)));
            continue;
        }
        job.state = *state;
        job.progress = rows.real(4);
        job.step = rows.text(5);
        job.error = rows.text(6);
        try {
            job.request = VideoRequest::fromJson(
                json::parse(rows.text(7).toUtf8(), QStringLiteral("a stored request")), false);
            if (!rows.isNull(8))
                job.result = VideoJobResult::fromJson(
                    json::parse(rows.text(8).toUtf8(), QStringLiteral("a stored result")));
        } catch (const DecodeError& error) {
            unreadable(error.message());
            continue;
        }
        // This process's running jobs keep the progress it holds in memory.
        if (const auto live = m_live.constFind(job.id);
            live != m_live.constEnd() && !isFinal(job.state)) {
            job.progress = std::max(job.progress, live->first);
            job.step = live->second;
        }
        m_jobs.insert(seq, job);
        m_order.insert(job.id, seq);
        if (!rows.isNull(9))
            m_byKey.insert(rows.text(9), job.id);
        m_fingerprints.insert(job.id, rows.text(10));
        if (!rows.isNull(11))
            m_workers.insert(job.id, rows.text(11));
        if (!isFinal(job.state))
            ++m_unfinished;
    }
}

SqliteJobStore::~SqliteJobStore() {
    close();
}

// For statements without parameters or rows to read. SQLite allocates the message, so it is copied
// and then given back with sqlite3_free.
void SqliteJobStore::execute(const char* sql) {
    char* message = nullptr;
    if (const int result = sqlite3_exec(m_db, sql, nullptr, nullptr, &message);
        result != SQLITE_OK) {
        const QString why = QString::fromUtf8(message ? message : "unknown error");
        sqlite3_free(message);
        throw ServiceError(QStringLiteral("the job store %1 cannot be used: %2").arg(m_path, why),
                           storeCode(m_db, result));
    }
}

// With m_mutex held. Syncing after the lock is taken matters: no other process can commit until
// this ends, so what the caller checks in memory is still true when it writes.
SqliteJobStore::Transaction::Transaction(SqliteJobStore& store, bool reads)
    : m_store(store) {
    // The write lock at once, waiting up to the busy timeout: a claim reads and writes as one.
    m_store.execute("BEGIN IMMEDIATE");
    if (reads)
        m_store.sync();
}

// Early returns that change nothing end here as well as errors. The rollback goes straight to
// sqlite3_exec because execute() may throw, and throwing from a destructor would end the program.
SqliteJobStore::Transaction::~Transaction() {
    if (m_committed)
        return;
    // Memory changes only after a commit, so it holds what the file does.
    sqlite3_exec(m_store.m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

// The flag is set only once COMMIT has succeeded; if it throws, the destructor still rolls back.
void SqliteJobStore::Transaction::commit() {
    m_store.execute("COMMIT");
    m_committed = true;
}

// The key is looked up before the limit is checked, so a repeated request gets its earlier job
// even when the queue is full. The false in the answer marks that case, and the fingerprint
// returned is the one stored with the earlier job, not the one passed in.
SqliteJobStore::Added SqliteJobStore::add(const VideoJob& job, const QString& idempotencyKey,
                                          const QString& fingerprint,
                                          std::optional<int> maxUnfinished) {
    const std::lock_guard lock(m_mutex);
    Transaction transaction(*this);
    if (!idempotencyKey.isEmpty()) {
        const auto earlier = m_byKey.constFind(idempotencyKey);
        if (earlier != m_byKey.constEnd() && m_order.contains(*earlier))
            return {m_jobs.value(m_order.value(*earlier)), false, m_fingerprints.value(*earlier)};
    }
    // With a limit of 3, a third unfinished job is still let in (2 >= 3 fails) and a fourth is
    // refused. A job that arrives already final is not limited.
    if (maxUnfinished && !isFinal(job.state) && m_unfinished >= *maxUnfinished)
        throw ServiceError(
            QStringLiteral("%1 videos are waiting or being made; try again when some are done.")
                .arg(*maxUnfinished),
            ErrorCode::QueueFull);
    // The database numbers the row: after every row in the file, read or not.
    Statement insert(m_db, "INSERT INTO jobs (id, created_at, state, progress, step, error,"
                           " request, result, idempotency_key, fingerprint)"
                           " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, job.id);
    insert.bind(2, job.createdAt);
    insert.bind(3, jobStateName(job.state));
    insert.bind(4, job.progress);
    insert.bind(5, job.step);
    insert.bind(6, job.error);
    insert.bind(7, json::toQString(job.request.toJson().dump()));
    if (job.result)
        insert.bind(8, resultText(job));
    else
        insert.bindNull(8);
    // The column is UNIQUE, which allows many NULLs but only one empty string; jobs without a key
    // must therefore store NULL.
    if (idempotencyKey.isEmpty())
        insert.bindNull(9);
    else
        insert.bind(9, idempotencyKey);
    insert.bind(10, fingerprint);
    insert.step();
    // seq is the table's INTEGER PRIMARY KEY and so the same as its rowid.
    const qint64 seq = sqlite3_last_insert_rowid(m_db);
    transaction.commit();
    // This connection's own commits do not change data_version, so no sync() would pick the row
    // up: memory has to be brought along by hand.
    m_jobs.insert(seq, job);
    m_order.insert(job.id, seq);
    m_fingerprints.insert(job.id, fingerprint);
    if (!idempotencyKey.isEmpty())
        m_byKey.insert(idempotencyKey, job.id);
    if (!isFinal(job.state))
        ++m_unfinished;
    return {job, true, fingerprint};
}

// To be called inside a Transaction, which the caller commits. A claim also writes this store's
// worker name, which moves the id from parameter 6 to 7; an ordinary update leaves the claiming
// worker as it is.
void SqliteJobStore::write(const VideoJob& job, bool claims) {
    Statement change(m_db, claims ? "UPDATE jobs SET state = ?, progress = ?, step = ?, error = ?,"
                                    " result = ?, worker = ? WHERE id = ?"
                                  : "UPDATE jobs SET state = ?, progress = ?, step = ?, error = ?,"
                                    " result = ? WHERE id = ?");
    change.bind(1, jobStateName(job.state));
    change.bind(2, job.progress);
    change.bind(3, job.step);
    change.bind(4, job.error);
    if (job.result)
        change.bind(5, resultText(job));
    else
        change.bindNull(5);
    if (claims)
        change.bind(6, m_worker);
    change.bind(claims ? 7 : 6, job.id);
    change.step();
}

// False means that the job is unknown or that canMove() refuses the step from its stored state;
// the file is then unchanged.
bool SqliteJobStore::update(const VideoJob& job) {
    const std::lock_guard lock(m_mutex);
    Transaction transaction(*this);
    const auto seq = m_order.constFind(job.id);
    if (seq == m_order.constEnd())
        return false;
    VideoJob& stored = m_jobs[*seq];
    if (!canMove(stored.state, job.state))
        return false;
    write(job, false);
    transaction.commit();
    // The count stays right only as long as canMove() refuses moves out of a final state;
    // otherwise a job could be subtracted twice.
    if (isFinal(job.state)) {
        --m_unfinished;
        m_live.remove(job.id);
    }
    // The same five fields that write() puts in the row. Others the caller may have altered, such
    // as the request, are ignored in memory as in the file.
    stored.state = job.state;
    stored.progress = job.progress;
    stored.step = job.step;
    stored.error = job.error;
    stored.result = job.result;
    return true;
}

// Takes the oldest queued job, as m_jobs is ordered by seq. begin runs with m_mutex and the file's
// write lock held, so a slow one holds up the writers of other processes too.
std::optional<VideoJob> SqliteJobStore::claimNext(const std::function<void(VideoJob&)>& begin) {
    const std::lock_guard lock(m_mutex);
    Transaction transaction(*this);
    for (VideoJob& stored : m_jobs) {
        if (stored.state != JobState::Queued)
            continue;
        // begin works on a copy, so if it throws or sets a state that is refused, the stored job
        // is untouched. A refusal ends the call without trying the next queued job.
        VideoJob job = stored;
        begin(job);
        if (!canMove(stored.state, job.state) || isFinal(job.state))
            return std::nullopt;
        write(job, true);
        transaction.commit();
        stored = job;
        m_workers.insert(job.id, m_worker);
        return job;
    }
    return std::nullopt;
}

// Opens no transaction and does not sync, so it is cheap enough to call often; other processes see
// the progress only when update() writes it.
std::optional<VideoJob> SqliteJobStore::setProgress(const QString& id, double progress,
                                                    const QString& step) {
    const std::lock_guard lock(m_mutex);
    const auto seq = m_order.constFind(id);
    if (seq == m_order.constEnd())
        return std::nullopt;
    VideoJob& stored = m_jobs[*seq];
    if (stored.state != JobState::Planning && stored.state != JobState::Rendering)
        return std::nullopt;
    // Progress does not go back: 0.5 reported after 0.7 leaves 0.7, while the step is still
    // replaced.
    stored.progress = std::max(stored.progress, progress);
    stored.step = step;
    m_live.insert(id, {stored.progress, step});
    return stored;
}

// Only a final job can be removed; an unfinished or unknown one gives false.
bool SqliteJobStore::remove(const QString& id) {
    const std::lock_guard lock(m_mutex);
    Transaction transaction(*this);
    const auto seq = m_order.constFind(id);
    if (seq == m_order.constEnd() || !isFinal(m_jobs.value(*seq).state))
        return false;
    Statement erase(m_db, "DELETE FROM jobs WHERE id = ?");
    erase.bind(1, id);
    erase.step();
    transaction.commit();
    m_jobs.remove(*seq);
    m_workers.remove(id);
    m_order.remove(id);
    m_fingerprints.remove(id);
    // m_byKey is keyed by idempotency key, so the id has to be searched for among its values.
    // Dropping the entry lets a later add() use the key for a new job.
    for (auto it = m_byKey.begin(); it != m_byKey.end();) {
        if (it.value() == id)
            it = m_byKey.erase(it);
        else
            ++it;
    }
    return true;
}

std::optional<VideoJob> SqliteJobStore::find(const QString& id) {
    const std::lock_guard lock(m_mutex);
    sync();
    const auto seq = m_order.constFind(id);
    if (seq == m_order.constEnd())
        return std::nullopt;
    return m_jobs.value(*seq);
}

// Newest first, walking backwards from the end or from the job named by before, which is itself
// left out. With seqs 1, 2, 3 and 5 and a limit of 2, the first page is 5 and 3, and the page
// before 3 is 2 and 1. An unknown before gives nullopt, which differs from the empty list after
// the oldest job.
std::optional<QList<VideoJob>> SqliteJobStore::page(int limit, const QString& before) {
    const std::lock_guard lock(m_mutex);
    sync();
    auto it = m_jobs.constEnd();
    if (!before.isEmpty()) {
        const auto seq = m_order.constFind(before);
        if (seq == m_order.constEnd())
            return std::nullopt;
        it = m_jobs.constFind(*seq);
    }
    QList<VideoJob> jobs;
    while (it != m_jobs.constBegin() && jobs.size() < limit) {
        --it;
        jobs << it.value();
    }
    return jobs;
}

// Oldest first, the reverse of page().
QList<VideoJob> SqliteJobStore::inStates(const QList<JobState>& states) {
    const std::lock_guard lock(m_mutex);
    sync();
    QList<VideoJob> jobs;
    for (const VideoJob& job : m_jobs) {
        if (states.contains(job.state))
            jobs << job;
    }
    return jobs;
}

// Rows that could not be read are not counted.
int SqliteJobStore::count() {
    const std::lock_guard lock(m_mutex);
    sync();
    return int(m_jobs.size());
}

int SqliteJobStore::unfinishedCount() {
    const std::lock_guard lock(m_mutex);
    sync();
    return m_unfinished;
}

// Does not sync, so it tells what the latest load() found.
QStringList SqliteJobStore::unreadable() const {
    const std::lock_guard lock(m_mutex);
    return m_unreadable;
}

// Only lists the jobs; what becomes of them is left to the caller. A running job whose row names
// no worker, as one from a version 1 file, counts as abandoned.
QList<VideoJob> SqliteJobStore::abandoned() {
    const std::lock_guard lock(m_mutex);
    sync();
    QList<VideoJob> jobs;
    for (const VideoJob& job : std::as_const(m_jobs)) {
        if (job.state != JobState::Planning && job.state != JobState::Rendering)
            continue;
        const QString worker = m_workers.value(job.id);
        if (worker == m_worker || workerLives(worker))
            continue;
        jobs << job;
    }
    return jobs;
}

bool SqliteJobStore::workerLives(const QString& worker) const {
    if (worker.isEmpty())
        return false;
    // Its lock is held while the process lives; the system lets it go when it ends.
    const QByteArray lockPath = QFile::encodeName(workerLockPath(worker));
    // Opened without O_CREAT: a store that closed removed its file, and a missing file has to read
    // as an ended worker rather than be made anew.
    const int lock = ::open(lockPath.constData(), O_RDWR | O_CLOEXEC);
    if (lock < 0)
        return false;
    // Getting the lock proves that nobody holds it, and the close below lets it go again. Only
    // EWOULDBLOCK means another holder; errno is looked at before that close can change it.
    const bool held = ::flock(lock, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(lock);
    return held;
}

// Hands over what every sync() since the last call has gathered, including those run by find() or
// add(), and empties the list. A job that changed between several syncs can appear more than once,
// the latest last.
QList<VideoJob> SqliteJobStore::changedElsewhere() {
    const std::lock_guard lock(m_mutex);
    sync();
    return std::exchange(m_outside, {});
}

} // namespace corvena
