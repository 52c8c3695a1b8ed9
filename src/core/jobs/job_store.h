#pragma once

#include "video_job.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace corvena {

// Where the video jobs are kept: a SQLite file that the processes of one machine share
// (SqliteJobStore), or a PostgreSQL database that processes on any number of machines share
// (PostgresJobStore). Each store moves a job only as canMove allows. Every method may be called
// from any thread.
class JobStore {
public:
    virtual ~JobStore() = default;

    // The store as messages name it: the file, or the database's address without its password.
    virtual QString where() const = 0;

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
    virtual Added add(const VideoJob& job, const QString& idempotencyKey = {},
                      const QString& fingerprint = {}, std::optional<int> maxUnfinished = {}) = 0;

    // Replaces a job's state, progress, step, error and result, but only while its stored
    // state may move to the new one (canMove) and, for a running job that is not cancelled,
    // while this store still holds its claim. False when it may not (another thread or process
    // cancelled it, it is final, it is gone, or it was given to another worker). Throws
    // ServiceError when it cannot be written.
    virtual bool update(const VideoJob& job) = 0;

    // The oldest queued job, moved to the state `begin` gives it (planning or rendering) in
    // the same step, so no other caller claims it too. None when nothing is queued.
    virtual std::optional<VideoJob> claimNext(const std::function<void(VideoJob&)>& begin) = 0;

    // A planning or rendering job's progress (which never moves back) and step. The job as it
    // is now; none when it is not running.
    virtual std::optional<VideoJob> setProgress(const QString& id, double progress,
                                                const QString& step) = 0;

    // Removes a job whose state is final. False when there is none, or it is not final.
    virtual bool remove(const QString& id) = 0;

    // Jobs left planning or rendering by a worker that has ended, oldest first; never this
    // store's own. A store that hands such jobs on by itself (leases) has none.
    virtual QList<VideoJob> abandoned() = 0;
    // The jobs another process changed (added, moved on, took) since the last call, oldest
    // first, as they are now.
    virtual QList<VideoJob> changedElsewhere() = 0;

    virtual std::optional<VideoJob> find(const QString& id) = 0;
    // Newest first: at most `limit` jobs created before the job `before` (empty: the newest).
    // none when `before` names no job.
    virtual std::optional<QList<VideoJob>> page(int limit, const QString& before = {}) = 0;
    // Every job in one of the states, oldest first.
    virtual QList<VideoJob> inStates(const QList<JobState>& states) = 0;
    virtual int count() = 0;
    // Jobs queued, planning or rendering.
    virtual int unfinishedCount() = 0;
    // The rows this version cannot read, one line each ("row 7: …"): they stay in the store,
    // out of the list, and their numbers are never given to a new job.
    virtual QStringList unreadable() const = 0;
};

} // namespace corvena
