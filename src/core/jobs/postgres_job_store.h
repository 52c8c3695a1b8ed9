#pragma once

#include "job_store.h"

#include <QHash>
#include <QSet>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace corvena {

class PostgresConnection;

// The video jobs in a PostgreSQL database that any number of processes, on any number of
// machines, share: the table video_jobs, its schema's version in video_jobs_schema (upgraded
// step by step under an advisory lock, refused when newer). A worker claims the oldest queued
// job with SELECT … FOR UPDATE SKIP LOCKED and holds a lease on it, which a thread of the store
// renews every second (a third of the lease when shorter), with the progress it made. A job whose
// lease runs out (its worker died) is queued again once and failed "interrupted" the second time,
// by whichever process sees it first. Every change is told on the channel corvena_video_jobs
// (NOTIFY), which that thread listens to for changedElsewhere(). Requests share one connection, in
// turn.
class PostgresJobStore : public JobStore {
public:
    struct Settings {
        QString address; // postgresql://…; a secret: never shown with its password
        std::chrono::milliseconds lease{15000};
    };
    // How often a claim may be made before its lease running out fails the job.
    static constexpr int claimsAllowed = 2;

    // Connects, creates or upgrades the schema and starts the lease thread. Throws ServiceError
    // naming the database (without its password) when it cannot be reached or set up, or when
    // its schema was written by a newer version.
    explicit PostgresJobStore(Settings settings);
    ~PostgresJobStore() override;
    PostgresJobStore(const PostgresJobStore&) = delete;
    PostgresJobStore& operator=(const PostgresJobStore&) = delete;

    QString where() const override;

    Added add(const VideoJob& job, const QString& idempotencyKey = {},
              const QString& fingerprint = {}, std::optional<int> maxUnfinished = {}) override;
    bool update(const VideoJob& job) override;
    std::optional<VideoJob> claimNext(const std::function<void(VideoJob&)>& begin) override;
    // Kept in memory and written with the next lease renewal (within a second), so every
    // process answers it.
    std::optional<VideoJob> setProgress(const QString& id, double progress,
                                        const QString& step) override;
    bool remove(const QString& id) override;
    // None: a dead worker's jobs are handed on when their leases run out.
    QList<VideoJob> abandoned() override { return {}; }
    QList<VideoJob> changedElsewhere() override;
    std::optional<VideoJob> find(const QString& id) override;
    std::optional<QList<VideoJob>> page(int limit, const QString& before = {}) override;
    QList<VideoJob> inStates(const QList<JobState>& states) override;
    int count() override;
    int unfinishedCount() override;
    QStringList unreadable() const override;

    // Once: leases renewed, progress written, ended leases handed on. The lease thread runs it
    // every second (a third of a lease when shorter); public so a test runs it at a moment it
    // chooses.
    void keepLeases();

private:
    struct Claim {
        VideoJob job;   // as this worker holds it, with its latest progress
        qint64 attempt; // the claim's number: a claim after a lost lease is another's
        bool progressed = false;
    };

    void migrate();
    void findUnreadable();
    void notify(const QString& id);
    void listen();
    // With m_mutex held.
    std::optional<VideoJob> findLocked(const QString& id);

    Settings m_settings;
    QString m_worker; // this store's name in the rows it claims and the notices it sends
    std::unique_ptr<PostgresConnection> m_connection;
    mutable std::mutex m_mutex; // m_connection, m_claims, m_unreadable
    QHash<QString, Claim> m_claims;
    QStringList m_unreadable;

    std::unique_ptr<PostgresConnection> m_keeper; // the lease thread's own
    std::mutex m_keeperMutex;
    bool m_missed = false; // the lease thread's connection was lost once: notices may be missed
    std::mutex m_changedMutex;
    QSet<QString> m_changed; // ids another process told of
    std::atomic<bool> m_stopping{false};
    int m_wake[2] = {-1, -1}; // a pipe that ends the lease thread's wait
    std::thread m_thread;
};

} // namespace corvena
