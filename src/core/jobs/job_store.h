#pragma once

#include "video_job.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

struct sqlite3;

namespace corvena {

// The video jobs in one SQLite file (the data folder's jobs/jobs.sqlite), with every job also
// held in memory. Several processes may open the same file: each write is one SQLite
// transaction that takes the file's write lock (BEGIN IMMEDIATE, waiting up to a busy timeout)
// and first reads again what another process wrote since; reads do the same, so the copy in
// memory follows the file. Every method may be called from any thread: one mutex orders them.
// Writes go to the file first and change the copy in memory only once the file has them.
class JobStore {
public:
    // Opens or creates the file (and its folder). Throws ServiceError naming the file when it
    // cannot be opened, read or set up, or when it was written by a newer version.
    explicit JobStore(QString path);
    ~JobStore();
    JobStore(const JobStore&) = delete;
    JobStore& operator=(const JobStore&) = delete;

    const QString& path() const { return m_path; }

    // Adds a new job. With an idempotency key that an earlier job holds, nothing is added and
    // that job is answered instead (added: false). With `maxUnfinished`, a job that would make
    // more than that many queued, planning or rendering throws QueueFull; the count and the
    // insert are one step, so concurrent adds never pass the limit. Throws ServiceError when it
    // cannot be written.
    struct Added {
        VideoJob job;
        bool added = false;
        QString fingerprint; // the stored job's request fingerprint
    };
    Added add(const VideoJob& job, const QString& idempotencyKey = {},
              const QString& fingerprint = {}, std::optional<int> maxUnfinished = {});

    // Replaces a job's state, progress, step, error and result, but only while its stored
    // state may move to the new one (canMove). False when it may not (another thread cancelled
    // it, it is final, or it is gone). Throws ServiceError when it cannot be written.
    bool update(const VideoJob& job);

    // The oldest queued job, moved to the state `begin` gives it (planning or rendering) in
    // the same step, so no other caller claims it too. None when nothing is queued.
    std::optional<VideoJob> claimNext(const std::function<void(VideoJob&)>& begin);

    // A planning or rendering job's progress (which never moves back) and step, in memory
    // only: a job found running at the next start has failed anyway, and the file gets them
    // with the job's next update. The job as it is now; none when it is not running.
    std::optional<VideoJob> setProgress(const QString& id, double progress, const QString& step);

    // Removes a job whose state is final. False when there is none, or it is not final.
    bool remove(const QString& id);

    // Jobs left planning or rendering by a process that has ended (its lock beside the file is
    // no longer held), oldest first; never this store's own.
    QList<VideoJob> abandoned();
    // The jobs another process changed (added, moved on, took) since the last call, oldest
    // first, as they are now.
    QList<VideoJob> changedElsewhere();

    std::optional<VideoJob> find(const QString& id);
    // Newest first: at most `limit` jobs created before the job `before` (empty: the newest).
    // none when `before` names no job.
    std::optional<QList<VideoJob>> page(int limit, const QString& before = {});
    // Every job in one of the states, oldest first.
    QList<VideoJob> inStates(const QList<JobState>& states);
    int count();
    // Jobs queued, planning or rendering.
    int unfinishedCount();
    // The rows this version cannot read, one line each ("row 7: …"): they stay in the file,
    // out of the list, and their numbers are never given to a new job.
    QStringList unreadable() const;

private:
    // BEGIN IMMEDIATE and (`reads`) a read of what changed; rolled back unless committed.
    class Transaction {
    public:
        explicit Transaction(JobStore& store, bool reads = true);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void commit();

    private:
        JobStore& m_store;
        bool m_committed = false;
    };

    void execute(const char* sql);
    // A claim also names this store's process as the job's worker.
    void write(const VideoJob& job, bool claims);
    void load();
    void sync();
    qint64 dataVersion();
    void close();
    QString workerLockPath(const QString& worker) const;
    bool workerLives(const QString& worker) const;

    QString m_path;
    sqlite3* m_db = nullptr;
    QString m_worker; // this store's name in the rows it claims
    int m_lock = -1;  // an flock on {path}.workers/{worker}.lock while the store is open
    qint64 m_dataVersion = -1;
    QHash<QString, QString> m_workers;                 // job id → the worker that claimed it
    QHash<QString, std::pair<double, QString>> m_live; // this process's progress and step
    QList<VideoJob> m_outside;                         // changed by another process, not yet told
    mutable std::mutex m_mutex;
    QMap<qint64, VideoJob> m_jobs; // by insertion order, the order they were asked for
    QHash<QString, qint64> m_order;
    QHash<QString, QString> m_byKey;        // idempotency key → job id
    QHash<QString, QString> m_fingerprints; // job id → request fingerprint
    QStringList m_unreadable;
    int m_unfinished = 0;
};

} // namespace corvena
