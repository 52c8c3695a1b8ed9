#pragma once

#include "jobs/video_job.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace corvena {

class JobService;

// Hands the job service's changes, told on its own thread, to readers on other threads (the
// HTTP server's event streams): each reader subscribes to one job and takes its changes in order.
class JobEvents : public QObject {
    Q_OBJECT

public:
    // One reader's changes of one job.
    class Subscription {
    public:
        // The next change, waiting at most `wait`; none when there was none by then. After the
        // job was deleted, `deleted` is true and no change follows.
        std::optional<VideoJob> next(std::chrono::milliseconds wait);
        bool deleted() const;

    private:
        friend class JobEvents;
        mutable std::mutex m_mutex;
        std::condition_variable m_ready;
        std::deque<VideoJob> m_changes;
        bool m_deleted = false;
    };

    explicit JobEvents(JobService& service);

    // From any thread. Changes told from now on are kept for the reader while it holds the
    // subscription.
    std::shared_ptr<Subscription> subscribe(const QString& id);
    // The jobs readers are kept for: what the hub holds, whatever asked it.
    int watchedJobs();

private:
    void tell(const VideoJob& job);
    void tellDeleted(const QString& id);

    std::mutex m_mutex;
    QHash<QString, QList<std::weak_ptr<Subscription>>> m_readers;
};

} // namespace corvena
