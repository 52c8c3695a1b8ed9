#pragma once

#include "platform/errors.h"
#include "video_job.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace corvena {

class Clock;
class JobStore;
class VideoMaker;

// An idempotency key sent again with another request than the first time.
class IdempotencyConflict : public ServiceError {
public:
    IdempotencyConflict()
        : ServiceError(
              QStringLiteral("this Idempotency-Key was used for another request; use a new key"),
              ErrorCode::KeyReused) {}
};

// The queue of video jobs: each one planned from its brief (or read from its plan) and
// rendered by the `VideoMaker`, `concurrency` at a time in the order they were asked for,
// each into its own folder (`jobFolder`). The jobs live in the `JobStore`, which several
// services (in several processes) may share: each job is run by the one that claims it, and
// each tells the others' changes. A new service picks up the queue: `start` marks a job an
// ended process left planning or rendering failed with "interrupted" (its partial files
// removed) and starts the queued ones; on PostgreSQL the store hands such jobs on itself, when
// their leases run out, and a run whose job was queued again under it stops. submit, job, jobs and
// remove may be called from any thread; everything else, the runs and the signals, belong to the
// thread the service lives in.
class JobService : public QObject {
    Q_OBJECT

public:
    struct Settings {
        QString filesFolder; // each job's files in {filesFolder}/{id}/
        int concurrency = 1; // jobs planned or rendered at a time; renders queue on the render lock
    };

    JobService(JobStore& store, VideoMaker& maker, const Clock& clock, Settings settings,
               QObject* parent = nullptr);
    ~JobService() override;

    // {data folder}/jobs: jobs.sqlite and the jobs' folders.
    static QString defaultFolder();
    static QString defaultStorePath() { return defaultFolder() + QStringLiteral("/jobs.sqlite"); }

    // Once, on the service's thread: recovers what the last process left and starts the queue.
    void start();

    struct Submission {
        VideoJob job;
        bool created = false; // false: the idempotency key's earlier job
    };
    // Queues a job (it starts in order, later, on the service's thread). A key sent before
    // answers that job when the request is the same, and throws IdempotencyConflict when it is
    // not; ServiceError when the store cannot be written, and with the code QueueFull when
    // `maxUnfinished` jobs are already unfinished.
    Submission submit(VideoRequest request, const QString& idempotencyKey = {},
                      std::optional<int> maxUnfinished = {});

    std::optional<VideoJob> job(const QString& id) const;
    // Newest first, `limit` at most, created before the job `before`; none when `before`
    // names no job.
    std::optional<QList<VideoJob>> jobs(int limit, const QString& before = {}) const;
    int jobCount() const;
    // Jobs queued, planning or rendering.
    int unfinishedCount() const;

    enum class Removal { NotFound, Cancelled, Deleted };
    // A queued or running job is cancelled: its render is stopped (within a second: its tools
    // are killed), its files removed, and the next job starts; it stays in the list as
    // cancelled. A finished job is deleted with its files.
    Removal remove(const QString& id);

    // The job's folder, where its video.mp4 and caption files are written.
    QString jobFolder(const QString& id) const;
    // video.mp4 and the caption file of a format ("srt", "vtt") in it.
    QString videoFile(const QString& id) const;
    QString captionFile(const QString& id, const QString& format) const;

    // Ends the runs for a process that stops: each running job is failed with "interrupted" at
    // once (as the next start would find it), its render stopped and its files removed. Queued
    // jobs stay queued for the next start. On the service's thread.
    void shutdown();

    int concurrency() const { return m_settings.concurrency; }
    int running() const { return int(m_runs.size()); }

Q_SIGNALS:
    // Every change of a job's state, progress or step, in order, on the service's thread.
    void jobChanged(const corvena::VideoJob& job);
    // A finished job was deleted.
    void jobRemoved(const QString& id);

private:
    struct Run {
        quint64 renderId = 0;
        bool stopped = false;
    };

    void schedule();
    void watch();
    // Fails the jobs whose process has ended while it ran them: their files may be partial.
    void failAbandoned(const QString& step);
    QCoro::Task<> runJob(VideoJob job, std::shared_ptr<Run> run);
    // On the service's thread, after a cancel from any thread: stops the run, frees its place.
    void stopRun(const QString& id);
    void announce(const VideoJob& job);
    void removeFolder(const QString& id) const;
    QString newId() const;
    QString timestamp() const;

    JobStore& m_store;
    VideoMaker& m_maker;
    const Clock& m_clock;
    Settings m_settings;
    QHash<QString, std::shared_ptr<Run>> m_runs;
    bool m_started = false;
    QTimer m_watch;
    int m_watchTicks = 0;
};

} // namespace corvena
