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

struct sqlite3;

namespace corvena {

// The video jobs in one SQLite file (the data folder's jobs/jobs.sqlite), with every job also
// held in memory, so reads never wait for the disk. Every method may be called from any thread:
// one mutex orders them. Writes go to the file first and change the copy in memory only once
// the file has them.
class JobStore {
public:
    // Opens or creates the file (and its folder). Throws ServiceError naming the file when it
    // cannot be opened, read or set up, when it was written by a newer version, or when another
    // process has it open: one process runs a store's jobs.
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

    std::optional<VideoJob> find(const QString& id) const;
    // Newest first: at most `limit` jobs created before the job `before` (empty: the newest).
    // none when `before` names no job.
    std::optional<QList<VideoJob>> page(int limit, const QString& before = {}) const;
    // Every job in one of the states, oldest first.
    QList<VideoJob> inStates(const QList<JobState>& states) const;
    int count() const;
    // Jobs queued, planning or rendering.
    int unfinishedCount() const;
    // The rows this version cannot read, one line each ("row 7: …"): they stay in the file,
    // out of the list, and their numbers are never given to a new job.
    QStringList unreadable() const;

private:
    void execute(const char* sql);
    void write(const VideoJob& job);

    QString m_path;
    sqlite3* m_db = nullptr;
    int m_lock = -1; // an flock on {path}.lock while the store is open
    mutable std::mutex m_mutex;
    QMap<qint64, VideoJob> m_jobs; // by insertion order, the order they were asked for
    QHash<QString, qint64> m_order;
    QHash<QString, QString> m_byKey;        // idempotency key → job id
    QHash<QString, QString> m_fingerprints; // job id → request fingerprint
    QStringList m_unreadable;
    int m_unfinished = 0;
};

} // namespace corvena
