#pragma once

#include "job_store.h"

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
// memory follows the file. One mutex orders the methods. Writes go to the file first and change
// the copy in memory only once the file has them. Progress is kept in memory only: a job found
// running at the next start has failed anyway, and the file gets it with the job's next update.
class SqliteJobStore : public JobStore {
public:
    // Opens or creates the file (and its folder). Throws ServiceError naming the file when it
    // cannot be opened, read or set up, or when it was written by a newer version.
    explicit SqliteJobStore(QString path);
    ~SqliteJobStore() override;
    SqliteJobStore(const SqliteJobStore&) = delete;
    SqliteJobStore& operator=(const SqliteJobStore&) = delete;

    const QString& path() const { return m_path; }
    QString where() const override { return m_path; }

    Added add(const VideoJob& job, const QString& idempotencyKey = {},
              const QString& fingerprint = {}, std::optional<int> maxUnfinished = {}) override;
    bool update(const VideoJob& job) override;
    std::optional<VideoJob> claimNext(const std::function<void(VideoJob&)>& begin) override;
    std::optional<VideoJob> setProgress(const QString& id, double progress,
                                        const QString& step) override;
    bool remove(const QString& id) override;
    // Jobs left planning or rendering by a process that has ended (its lock beside the file is
    // no longer held), oldest first.
    QList<VideoJob> abandoned() override;
    QList<VideoJob> changedElsewhere() override;
    std::optional<VideoJob> find(const QString& id) override;
    std::optional<QList<VideoJob>> page(int limit, const QString& before = {}) override;
    QList<VideoJob> inStates(const QList<JobState>& states) override;
    int count() override;
    int unfinishedCount() override;
    QStringList unreadable() const override;

private:
    // BEGIN IMMEDIATE and (`reads`) a read of what changed; rolled back unless committed.
    class Transaction {
    public:
        explicit Transaction(SqliteJobStore& store, bool reads = true);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void commit();

    private:
        SqliteJobStore& m_store;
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
