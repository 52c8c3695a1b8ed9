/*
 * Keeps the jobs in PostgreSQL over two connections. Callers' methods use m_connection under
 * m_mutex; a background thread uses m_keeper under m_keeperMutex to renew leases, sweep ended ones
 * and hear other stores. claimNext records a claim in m_claims, setProgress changes just that
 * copy, and keepLeases writes it out, until the job is final or a renewal finds the claim gone.
 * Changes are notified with the worker's id in front; listen gathers those of other workers in
 * m_changed, and changedElsewhere turns them into jobs. m_keeperMutex is taken before m_mutex or
 * m_changedMutex, never after.
 */
#include "postgres_job_store.h"

#include "json/json_reader.h"
#include "platform/errors.h"
#include "postgres_connection.h"
#include "postgres_job_rows.h"

#include <QRandomGenerator>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

namespace corvena {

namespace {

using Rows = PostgresConnection::Rows;
using namespace postgres_job_rows;

// Held for the length of a transaction: schema steps, and each add (its key, the unfinished
// count and the insert as one step across every process).
constexpr const char* lockJobs = "SELECT pg_advisory_xact_lock(87870038)";
const char* const channel = "corvena_video_jobs";

// The states in which a worker holds a job, and so the ones in which a lease is kept and renewed.
bool running(JobState state) {
    return state == JobState::Planning || state == JobState::Rendering;
}

// Also counts queued jobs, unlike `running`; this is what the limit in `add` is measured against.
bool unfinished(JobState state) {
    return !isFinal(state);
}

QString resultText(const VideoJob& job) {
    return job.result ? json::toQString(job.result->toJson().dump()) : QString();
}

// A job without a result stores NULL, not an empty text, because readJob would try to parse an
// empty text as JSON.
PostgresConnection::Value resultValue(const VideoJob& job) {
    return job.result ? PostgresConnection::Value(resultText(job)) : std::nullopt;
}

} // namespace

// The order matters: the schema must exist before its rows are read, and listening starts before
// the thread does. An error in any of these steps leaves the constructor with no thread running.
PostgresJobStore::PostgresJobStore(Settings settings)
    : m_settings(std::move(settings)) {
    // Eight random bytes as 16 hex digits, a byte of 7 giving "07". The name has no space in it,
    // which lets a notice be split at its first one.
    for (int i = 0; i < 8; ++i)
        m_worker += QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(256), 2, 16,
                                             QLatin1Char('0'));
    m_connection = std::make_unique<PostgresConnection>(m_settings.address);
    migrate();
    findUnreadable();
    listen();
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        throw ServiceError(QStringLiteral("the job store cannot start its lease thread"),
                           ErrorCode::StoreUnavailable);
    m_thread = std::thread([this] {
        // At least three turns fit in a lease, so one late turn does not lose a claim. A lease of
        // 15 s gives min(5000, 1000) = 1000 ms; one of 1500 ms gives 500 ms.
        const auto period = std::min(m_settings.lease / 3, std::chrono::milliseconds(1000));
        auto next = std::chrono::steady_clock::now() + period;
        while (!m_stopping) {
            // Negative once `next` has passed. poll takes a negative timeout as no limit, hence
            // the floor of zero when it is passed on.
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                next - std::chrono::steady_clock::now());
            // The first entry is the pipe the destructor writes to, the second the listening
            // socket. poll skips an entry whose descriptor is -1, so without a keeper the thread
            // just sleeps until `next` or the stop.
            pollfd waits[2] = {{m_wake[0], POLLIN, 0}, {-1, POLLIN, 0}};
            {
                const std::lock_guard lock(m_keeperMutex);
                waits[1].fd = m_keeper ? m_keeper->socket() : -1;
            }
            ::poll(waits, 2, int(std::max<qint64>(0, wait.count())));
            if (m_stopping)
                break;
            try {
                listen();
                // Notices wake the thread early but do not move `next`, so a busy channel cannot
                // put off the renewals.
                if (std::chrono::steady_clock::now() >= next) {
                    keepLeases();
                    next = std::chrono::steady_clock::now() + period;
                    // Notices that came with the answers above no longer wake the wait.
                    listen();
                }
            } catch (const std::exception&) {
                // The database went away: a new connection at the next turn.
                const std::lock_guard lock(m_keeperMutex);
                // Without a keeper the next listen connects again. Moving `next` on spaces these
                // attempts one period apart while the database is down.
                m_keeper.reset();
                next = std::chrono::steady_clock::now() + period;
            }
        }
    });
}

// Jobs still claimed are not given back: their leases run out, and the keepLeases of another store
// queues them again or fails them.
PostgresJobStore::~PostgresJobStore() {
    // Set before the byte is written, so the woken thread finds it true and leaves its loop.
    m_stopping = true;
    if (m_wake[1] >= 0) {
        const char stop = 0;
        [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &stop, 1);
    }
    // The thread polls m_wake[0], so the pipe may be closed only after it has ended.
    if (m_thread.joinable())
        m_thread.join();
    for (int fd : m_wake) {
        if (fd >= 0)
            ::close(fd);
    }
}

QString PostgresJobStore::where() const {
    return PostgresConnection::redacted(m_settings.address);
}

void PostgresJobStore::migrate() {
    // A current schema needs no write and no lock.
    try {
        // Runs outside a transaction, where the error for a missing table spoils nothing that
        // follows. A version other than the current one falls through to the locked check below.
        const Rows current = m_connection->run("SELECT version FROM video_jobs_schema");
        if (current.size() == 1 && current.integer(0, 0) == schemaVersion)
            return;
    } catch (const ServiceError&) {
        // No schema yet: made below.
    }
    PostgresConnection::Transaction transaction(*m_connection);
    // Several processes may start at once on one database.
    m_connection->run(lockJobs);
    m_connection->run("CREATE TABLE IF NOT EXISTS video_jobs_schema (version INTEGER NOT NULL)");
    // Read again under the lock: a process that waited for another one's steps now finds version 1
    // and has none left to run.
    const Rows current = m_connection->run("SELECT version FROM video_jobs_schema");
    int version = 0;
    if (current.size() > 0)
        version = int(current.integer(0, 0));
    else
        m_connection->run("INSERT INTO video_jobs_schema (version) VALUES (0)");
    if (version > schemaVersion)
        throw ServiceError(
            QStringLiteral("the job database %1 was written by a newer version").arg(where()),
            ErrorCode::StoreUnavailable);
    // Steps run from the stored version up, so version 0 with a schemaVersion of 1 runs entry 0
    // alone. They share the transaction with the new version number: if one fails, both stay as
    // they were.
    for (int step = version; step < schemaVersion; ++step) {
        for (const char* statement : migrations()[std::size_t(step)])
            m_connection->run(statement);
    }
    m_connection->run("UPDATE video_jobs_schema SET version = $1::integer",
                      {QString::number(schemaVersion)});
    transaction.commit();
}

// Reads the whole table once, while the store opens. The rows stay where they are; the list made
// here is what `unreadable` answers and `count` subtracts.
void PostgresJobStore::findUnreadable() {
    const Rows rows = m_connection->run(select("ORDER BY seq"));
    for (int row = 0; row < rows.size(); ++row) {
        QString why;
        if (!readJob(rows, row, &why))
            m_unreadable << QStringLiteral("row %1 (%2): %3")
                                .arg(rows.integer(row, 0))
                                .arg(rows.text(row, 1), why);
    }
}

// Call it inside the transaction that makes the change, before its commit: a rollback then takes
// the notice back too. The sender's own listener hears it as well, and the worker's name in front
// lets `listen` drop it.
void PostgresJobStore::notify(const QString& id) {
    // Told at the commit, to every listener on the database.
    m_connection->run("SELECT pg_notify($1, $2)",
                      {QString::fromLatin1(channel), m_worker + QLatin1Char(' ') + id});
}

// Makes the listening connection if there is none, then moves the waiting notices into m_changed.
// Runs in the constructor and afterwards on the background thread.
void PostgresJobStore::listen() {
    const std::lock_guard lock(m_keeperMutex);
    if (!m_keeper) {
        m_keeper = std::make_unique<PostgresConnection>(m_settings.address);
        // LISTEN takes no $1 parameter, so the constant name is joined in. It comes before the
        // SELECT of the ids, so that a change made between the two is still told.
        m_keeper->run(QByteArray("LISTEN ") + channel);
        if (m_missed) {
            // What was told while no one listened is lost: every job may have changed.
            const Rows ids = m_keeper->run("SELECT id FROM video_jobs");
            const std::lock_guard changed(m_changedMutex);
            for (int row = 0; row < ids.size(); ++row)
                m_changed.insert(ids.text(row, 0));
        }
        // Marks that a listener has existed, so replacing it later takes the branch above and
        // reports each stored job as possibly changed.
        m_missed = true;
    }
    const QList<PostgresConnection::Notification> told = m_keeper->notifications();
    const std::lock_guard changed(m_changedMutex);
    for (const auto& notice : told) {
        const QString worker = notice.payload.section(QLatin1Char(' '), 0, 0);
        // This worker's own changes are already known here. Everything after the first space is
        // the job's id.
        if (worker != m_worker)
            m_changed.insert(notice.payload.section(QLatin1Char(' '), 1));
    }
}

// One turn of the background thread: copy the claims, renew each, hand on jobs whose lease ended,
// then report and forget the claims that were lost. Renewal comes first so that this store's live
// claims have a fresh lease before the sweep looks for ended ones.
void PostgresJobStore::keepLeases() {
    // A copy of what one renewal needs, so m_mutex is free during the database calls and callers
    // are not held up by them.
    struct Held {
        QString id;
        qint64 attempt;
        double progress;
        QString step;
        bool progressed;
    };
    QList<Held> held;
    {
        const std::lock_guard lock(m_mutex);
        for (auto it = m_claims.begin(); it != m_claims.end(); ++it) {
            held << Held{it.key(), it->attempt, it->job.progress, it->job.step, it->progressed};
            // Cleared with the copy, not after the write: progress set meanwhile raises it again
            // and goes out at the next turn.
            it->progressed = false;
        }
    }
    const std::lock_guard lock(m_keeperMutex);
    if (!m_keeper)
        return;
    const QString lease = QString::number(m_settings.lease.count());
    QStringList lost;
    // `attempts` is compared as well as the worker, because one worker can lose a job and claim it
    // again. lease_until is not compared, so a late renewal still succeeds as long as nobody has
    // swept the job. GREATEST keeps the stored progress from moving back.
    for (const Held& claim : std::as_const(held)) {
        // Renewed only while this worker's claim holds; new progress told to every process.
        const Rows renewed = m_keeper->run(
            claim.progressed
                ? "WITH kept AS (UPDATE video_jobs SET"
                  " lease_until = clock_timestamp() + $3::bigint * interval '1 millisecond',"
                  " progress = GREATEST(progress, $4::double precision), step = $5"
                  " WHERE id = $1 AND worker = $2 AND attempts = $6::integer"
                  " AND state = ANY($7::text[]) RETURNING id)"
                  " SELECT pg_notify($8, $2 || ' ' || id) FROM kept"
                : "UPDATE video_jobs SET"
                  " lease_until = clock_timestamp() + $3::bigint * interval '1 millisecond'"
                  " WHERE id = $1 AND worker = $2 AND attempts = $4::integer"
                  " AND state = ANY($5::text[]) RETURNING id",
            claim.progressed
                ? std::vector<PostgresConnection::Value>{claim.id, m_worker, lease,
                                                         QString::number(claim.progress, 'g', 17),
                                                         claim.step, QString::number(claim.attempt),
                                                         states(running),
                                                         QString::fromLatin1(channel)}
                : std::vector<PostgresConnection::Value>{
                      claim.id, m_worker, lease, QString::number(claim.attempt), states(running)});
        // Both statements answer one row for a renewed claim. No row means that the job was
        // finished, cancelled, removed or handed on.
        if (renewed.size() == 0)
            lost << claim.id;
    }
    // Ended leases: their workers died (or lost the database for longer than a lease).
    QStringList handedOn;
    {
        PostgresConnection::Transaction transaction(*m_keeper);
        // A NULL lease never compares as ended, so queued and finished jobs stay out. SKIP LOCKED
        // lets several stores sweep at once, each taking other rows; beyond 64, jobs wait for the
        // next turn.
        const Rows ended = m_keeper->run(
            "SELECT id, state, attempts FROM video_jobs WHERE lease_until < clock_timestamp()"
            " ORDER BY seq LIMIT 64 FOR UPDATE SKIP LOCKED");
        for (int row = 0; row < ended.size(); ++row) {
            const QString id = ended.text(row, 0);
            const auto state = jobStateNamed(ended.text(row, 1));
            if (!state)
                continue;
            const qint64 attempts = ended.integer(row, 2);
            // `attempts` is kept when the job is queued again, so a job that keeps ending its
            // workers is given up at last. Were claimsAllowed 3, a job lost after its first or
            // second claim is queued again and one lost after its third is failed.
            if (canRequeue(*state) && attempts < claimsAllowed) {
                // Clearing the worker is what makes a late update from the old one fail its claim
                // check.
                m_keeper->run("UPDATE video_jobs SET state = $2, progress = 0, step = $3,"
                              " worker = NULL, lease_until = NULL WHERE id = $1",
                              {id, jobStateName(JobState::Queued),
                               QStringLiteral("Queued again: the worker that took it stopped")});
            } else if (canMove(*state, JobState::Failed)) {
                m_keeper->run(
                    "UPDATE video_jobs SET state = $2, error = 'interrupted', step = $3,"
                    " result = NULL, lease_until = NULL WHERE id = $1",
                    {id, jobStateName(JobState::Failed),
                     QStringLiteral("Interrupted: the workers that took it stopped, %1 times")
                         .arg(attempts)});
            } else {
                // The job can neither be queued again nor fail, so just its lease goes, which
                // keeps it out of later sweeps. The job itself has not changed, and nobody is
                // told.
                m_keeper->run("UPDATE video_jobs SET lease_until = NULL WHERE id = $1", {id});
                continue;
            }
            // Not `notify`, which uses m_connection; that one belongs to the holder of m_mutex,
            // and the notice has to be part of the keeper's transaction.
            m_keeper->run("SELECT pg_notify($1, $2)",
                          {QString::fromLatin1(channel), m_worker + QLatin1Char(' ') + id});
            handedOn << id;
        }
        transaction.commit();
    }
    {
        // Done after the commit, so a sweep that was rolled back reports nothing. The jobs handed
        // on are added by hand because `listen` drops this worker's own notices.
        const std::lock_guard changed(m_changedMutex);
        for (const QString& id : std::as_const(handedOn))
            m_changed.insert(id);
        for (const QString& id : std::as_const(lost))
            m_changed.insert(id);
    }
    // From here setProgress answers none and update refuses to move the running job on, which is
    // how the code doing the work learns that it lost it.
    if (!lost.isEmpty()) {
        const std::lock_guard claims(m_mutex);
        for (const QString& id : std::as_const(lost))
            m_claims.remove(id);
    }
}

// The key lookup, the count and the insert run under one advisory lock that lasts until the
// transaction ends. Each early return or throw rolls back, which frees the lock and leaves nothing
// written.
JobStore::Added PostgresJobStore::add(const VideoJob& job, const QString& idempotencyKey,
                                      const QString& fingerprint,
                                      std::optional<int> maxUnfinished) {
    const std::lock_guard lock(m_mutex);
    PostgresConnection::Transaction transaction(*m_connection);
    m_connection->run(lockJobs);
    if (!idempotencyKey.isEmpty()) {
        const Rows earlier =
            m_connection->run(select("WHERE idempotency_key = $1"), {idempotencyKey});
        if (earlier.size() > 0) {
            const std::optional<VideoJob> found = readJob(earlier, 0);
            // Adding the job anyway is no way out: idempotency_key is UNIQUE, so the insert would
            // fail on the row that cannot be read.
            if (!found)
                throw ServiceError(
                    QStringLiteral("the job of this Idempotency-Key cannot be read here"),
                    ErrorCode::StoreUnavailable);
            return {*found, false, earlier.text(0, 9)};
        }
    }
    // A job added in a final state takes no place in the queue and skips the limit.
    if (maxUnfinished && !isFinal(job.state)) {
        const Rows counted = m_connection->run(
            "SELECT count(*) FROM video_jobs WHERE state = ANY($1::text[])", {states(unfinished)});
        // With a limit of 5, a count of 4 lets the job in as the fifth and a count of 5 throws.
        if (counted.integer(0, 0) >= *maxUnfinished)
            throw ServiceError(
                QStringLiteral("%1 videos are waiting or being made; try again when some are done.")
                    .arg(*maxUnfinished),
                ErrorCode::QueueFull);
    }
    // worker and lease_until stay NULL and attempts starts at 0 until a claim. An empty key is
    // stored as NULL, since UNIQUE allows many NULLs but one ''. 17 digits bring a double back
    // exactly.
    m_connection->run(
        "INSERT INTO video_jobs (id, created_at, state, progress, step, error, request, result,"
        " idempotency_key, fingerprint) VALUES ($1, $2, $3, $4::double precision, $5, $6, $7,"
        " $8, $9, $10)",
        {job.id, job.createdAt, jobStateName(job.state), QString::number(job.progress, 'g', 17),
         job.step, job.error, json::toQString(job.request.toJson().dump()), resultValue(job),
         idempotencyKey.isEmpty() ? PostgresConnection::Value() : idempotencyKey, fingerprint});
    notify(job.id);
    transaction.commit();
    return {job, true, fingerprint};
}

// Locks the row, checks the move against the stored state and not the caller's idea of it, then
// writes. FOR UPDATE keeps another process from changing the state between the check and the
// write.
bool PostgresJobStore::update(const VideoJob& job) {
    const std::lock_guard lock(m_mutex);
    PostgresConnection::Transaction transaction(*m_connection);
    const Rows stored = m_connection->run(
        "SELECT state, worker, attempts FROM video_jobs WHERE id = $1 FOR UPDATE", {job.id});
    if (stored.size() == 0)
        return false;
    // A stored state without a known name cannot be checked by canMove, so the move is refused.
    const auto from = jobStateNamed(stored.text(0, 0));
    if (!from || !canMove(*from, job.state))
        return false;
    // Stays valid down to the end, as m_mutex is held and nothing changes m_claims before its last
    // use. Its attempt number tells this claim from an earlier one by the same worker.
    const auto claim = m_claims.find(job.id);
    // A running job is its worker's to move on, as long as its claim holds; anyone cancels.
    if (running(*from) && job.state != JobState::Cancelled &&
        (claim == m_claims.end() || stored.text(0, 1) != m_worker ||
         stored.integer(0, 2) != claim->attempt))
        return false;
    // The lease survives a move between running states and is cleared by any other, so a finished
    // job is never swept as abandoned.
    m_connection->run(
        "UPDATE video_jobs SET state = $2, progress = $3::double precision, step = $4,"
        " error = $5, result = $6,"
        " lease_until = CASE WHEN $2 = ANY($7::text[]) THEN lease_until ELSE NULL END"
        " WHERE id = $1",
        {job.id, jobStateName(job.state), QString::number(job.progress, 'g', 17), job.step,
         job.error, resultValue(job), states(running)});
    notify(job.id);
    transaction.commit();
    // m_claims follows the commit: if the commit throws, the claim is still here and goes on being
    // renewed.
    if (isFinal(job.state)) {
        m_claims.remove(job.id);
    } else if (claim != m_claims.end()) {
        // setProgress may have gone further in memory than `job` has. With 0.6 in the claim and
        // 0.5 in `job`, the claim keeps 0.6.
        const double progress = std::max(claim->job.progress, job.progress);
        claim->job = job;
        claim->job.progress = progress;
    }
    return true;
}

// Locks the oldest queued row it can read, lets `begin` change the job, and writes state, worker,
// attempt and lease in one transaction. Until the commit other claimers skip the locked row; after
// it the row is no longer queued.
std::optional<VideoJob> PostgresJobStore::claimNext(const std::function<void(VideoJob&)>& begin) {
    const std::lock_guard lock(m_mutex);
    PostgresConnection::Transaction transaction(*m_connection);
    qint64 after = 0;
    for (;;) {
        // Rows another worker is claiming are passed over, not waited for.
        const Rows queued =
            m_connection->run(select("WHERE state = $1 AND seq > $2::bigint ORDER BY seq LIMIT 1"
                                     " FOR UPDATE SKIP LOCKED"),
                              {jobStateName(JobState::Queued), QString::number(after)});
        if (queued.size() == 0)
            return std::nullopt;
        // Moves the search past this row, or an unreadable one would be found again without end.
        // If seq 4 cannot be read, the next query asks for seq above 4.
        after = queued.integer(0, 0);
        std::optional<VideoJob> job = readJob(queued, 0);
        if (!job)
            continue; // unreadable: left for a version that can read it
        // Kept before `begin` edits the job, since the move is judged from the stored state.
        const JobState from = job->state;
        // Runs with m_mutex held and the row locked, so a slow `begin` holds up the store's other
        // callers.
        begin(*job);
        // Returning here rolls back, and the job stays queued as it was.
        if (!canMove(from, job->state) || isFinal(job->state))
            return std::nullopt;
        // The first claim takes attempts from 0 to 1. The returned number marks this claim, and
        // later updates and renewals must match it. The lease is reckoned by the database's clock,
        // so the clocks of the machines need not agree.
        const Rows claimed = m_connection->run(
            "UPDATE video_jobs SET state = $2, progress = $3::double precision, step = $4,"
            " error = $5, result = $6, worker = $7, attempts = attempts + 1,"
            " lease_until = clock_timestamp() + $8::bigint * interval '1 millisecond'"
            " WHERE id = $1 RETURNING attempts",
            {job->id, jobStateName(job->state), QString::number(job->progress, 'g', 17), job->step,
             job->error, resultValue(*job), m_worker, QString::number(m_settings.lease.count())});
        notify(job->id);
        transaction.commit();
        // Recorded after the commit, so keepLeases never renews a claim that was not stored.
        m_claims.insert(job->id, Claim{*job, claimed.integer(0, 0)});
        return job;
    }
}

// Touches no database: it changes the claim's copy and flags it, and keepLeases writes the latest
// values at its next turn. Many calls within one period thus cost a single write. A job this store
// does not hold gives none.
std::optional<VideoJob> PostgresJobStore::setProgress(const QString& id, double progress,
                                                      const QString& step) {
    const std::lock_guard lock(m_mutex);
    const auto claim = m_claims.find(id);
    if (claim == m_claims.end() || !running(claim->job.state))
        return std::nullopt;
    // A lower value is ignored while the step is still taken: 0.3 after 0.4 leaves 0.4 with the
    // new step.
    claim->job.progress = std::max(claim->job.progress, progress);
    claim->job.step = step;
    claim->progressed = true;
    return claim->job;
}

bool PostgresJobStore::remove(const QString& id) {
    const std::lock_guard lock(m_mutex);
    PostgresConnection::Transaction transaction(*m_connection);
    // The state is tested inside the DELETE itself, so no job can change state between a check and
    // its removal.
    const Rows removed = m_connection->run(
        "DELETE FROM video_jobs WHERE id = $1 AND state = ANY($2::text[]) RETURNING id",
        {id, states(isFinal)});
    if (removed.size() == 0)
        return false;
    notify(id);
    transaction.commit();
    return true;
}

// The caller must hold m_mutex, which guards both m_connection and m_claims. An unreadable row
// answers none, just like a missing one.
std::optional<VideoJob> PostgresJobStore::findLocked(const QString& id) {
    const Rows rows = m_connection->run(select("WHERE id = $1"), {id});
    if (rows.size() == 0)
        return std::nullopt;
    std::optional<VideoJob> job = readJob(rows, 0);
    if (!job)
        return std::nullopt;
    // This worker's progress is newer than the last it wrote.
    if (const auto claim = m_claims.constFind(id);
        claim != m_claims.constEnd() && running(job->state) && running(claim->job.state)) {
        // With 0.2 stored and 0.35 in the claim, the job shows 0.35. The stored state must also be
        // a running one, so a job cancelled elsewhere is shown as stored.
        job->progress = std::max(job->progress, claim->job.progress);
        job->step = claim->job.step;
    }
    return job;
}

std::optional<VideoJob> PostgresJobStore::find(const QString& id) {
    const std::lock_guard lock(m_mutex);
    return findLocked(id);
}

// Takes the gathered ids, reads each job as it stands now, and sorts them, as a set has no order.
// Several changes to one job come back as one entry.
QList<VideoJob> PostgresJobStore::changedElsewhere() {
    QSet<QString> ids;
    {
        const std::lock_guard changed(m_changedMutex);
        // The swap keeps m_changedMutex for a moment only, so the listener is not blocked by the
        // queries below. Ids that arrive later wait for the next call.
        ids.swap(m_changed);
    }
    if (ids.isEmpty())
        return {};
    const std::lock_guard lock(m_mutex);
    QList<VideoJob> jobs;
    for (const QString& id : std::as_const(ids)) {
        // Jobs removed since, or unreadable here, are left out without a word.
        if (std::optional<VideoJob> job = findLocked(id)) {
            // Finished or cancelled by someone else: dropping the claim now makes setProgress
            // answer none before the next renewal finds out.
            if (isFinal(job->state))
                m_claims.remove(id);
            jobs << *job;
        }
    }
    // Oldest first: creation times are ISO 8601 texts in UTC.
    std::stable_sort(jobs.begin(), jobs.end(), [](const VideoJob& a, const VideoJob& b) {
        return a.createdAt < b.createdAt;
    });
    return jobs;
}

// Pages by seq and not by an offset, so jobs added meanwhile do not shift the next page.
std::optional<QList<VideoJob>> PostgresJobStore::page(int limit, const QString& before) {
    const std::lock_guard lock(m_mutex);
    // The largest possible seq stands for no bound, which lets one query serve the first page and
    // the later ones.
    qint64 below = std::numeric_limits<qint64>::max();
    if (!before.isEmpty()) {
        const Rows seq = m_connection->run("SELECT seq FROM video_jobs WHERE id = $1", {before});
        if (seq.size() == 0)
            return std::nullopt;
        below = seq.integer(0, 0);
    }
    QList<VideoJob> jobs;
    while (jobs.size() < limit) {
        // Unreadable rows leave gaps, which another round fills. With a limit of 10 and one bad
        // row, the first round gives 9 jobs and the second asks for 1 more.
        const int asked = limit - int(jobs.size());
        const Rows rows =
            m_connection->run(select("WHERE seq < $1::bigint ORDER BY seq DESC LIMIT $2::integer"),
                              {QString::number(below), QString::number(asked)});
        for (int row = 0; row < rows.size(); ++row) {
            // Set for unreadable rows too, so each round starts below the last row seen and the
            // loop moves on.
            below = rows.integer(row, 0);
            if (std::optional<VideoJob> job = readJob(rows, row))
                jobs << *job;
        }
        // Fewer rows than asked for means the table has no older ones.
        if (rows.size() < asked)
            break;
    }
    return jobs;
}

// An empty list of states becomes "{}" and gives no jobs. Rows that cannot be read are left out.
QList<VideoJob> PostgresJobStore::inStates(const QList<JobState>& wanted) {
    QStringList names;
    for (JobState state : wanted)
        names << jobStateName(state);
    const std::lock_guard lock(m_mutex);
    const Rows rows =
        m_connection->run(select("WHERE state = ANY($1::text[]) ORDER BY seq"),
                          {QLatin1Char('{') + names.join(QLatin1Char(',')) + QLatin1Char('}')});
    QList<VideoJob> jobs;
    for (int row = 0; row < rows.size(); ++row) {
        if (std::optional<VideoJob> job = readJob(rows, row))
            jobs << *job;
    }
    return jobs;
}

int PostgresJobStore::count() {
    const std::lock_guard lock(m_mutex);
    const Rows rows = m_connection->run("SELECT count(*) FROM video_jobs");
    // Leaves out the rows noted as unreadable at opening: 10 rows with 1 noted give 9. The floor
    // of zero covers noted rows that have since gone from the table.
    return std::max(0, int(rows.integer(0, 0)) - int(m_unreadable.size()));
}

// Counts the same states as the limit check in `add`, by the database's own rows, so jobs of every
// process are in it.
int PostgresJobStore::unfinishedCount() {
    const std::lock_guard lock(m_mutex);
    const Rows rows = m_connection->run(
        "SELECT count(*) FROM video_jobs WHERE state = ANY($1::text[])", {states(unfinished)});
    return int(rows.integer(0, 0));
}

QStringList PostgresJobStore::unreadable() const {
    // The list is filled while the store is being built and is returned as a copy, so a caller may
    // keep it.
    const std::lock_guard lock(m_mutex);
    return m_unreadable;
}

} // namespace corvena
