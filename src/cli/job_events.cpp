/*
 * Copies each job change into a queue per reader, so a slow reader holds up neither the service
 * nor other readers. The hub keeps weak references, so a reader leaves by dropping its
 * subscription. Where both locks are needed, the hub's is taken before the reader's.
 */
#include "job_events.h"

#include "jobs/job_service.h"

namespace corvena {

std::optional<VideoJob> JobEvents::Subscription::next(std::chrono::milliseconds wait) {
    std::unique_lock lock(m_mutex);
    m_ready.wait_for(lock, wait, [this] { return !m_changes.empty() || m_deleted; });
    // Queued changes come before the deletion: with two left, two calls return them and a third
    // returns none at once.
    if (m_changes.empty())
        return std::nullopt;
    VideoJob job = std::move(m_changes.front());
    m_changes.pop_front();
    return job;
}

bool JobEvents::Subscription::deleted() const {
    const std::lock_guard lock(m_mutex);
    return m_deleted && m_changes.empty();
}

JobEvents::JobEvents(JobService& service)
    : QObject(&service) {
    connect(&service, &JobService::jobChanged, this, &JobEvents::tell);
    connect(&service, &JobService::jobRemoved, this, &JobEvents::tellDeleted);
}

std::shared_ptr<JobEvents::Subscription> JobEvents::subscribe(const QString& id) {
    auto subscription = std::make_shared<Subscription>();
    const std::lock_guard lock(m_mutex);
    // Makes the entry if the job has none; it goes when a change finds no reader alive, or with
    // the job.
    QList<std::weak_ptr<Subscription>>& readers = m_readers[id];
    // Readers of a job that changes no more (a finished one) are dropped here, not at its next
    // change.
    readers.removeIf([](const std::weak_ptr<Subscription>& reader) { return reader.expired(); });
    readers.append(subscription);
    return subscription;
}

int JobEvents::watchedJobs() {
    const std::lock_guard lock(m_mutex);
    return int(m_readers.size());
}

void JobEvents::tell(const VideoJob& job) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_readers.find(job.id);
    if (found == m_readers.end())
        return;
    QList<std::weak_ptr<Subscription>>& readers = *found;
    for (auto it = readers.begin(); it != readers.end();) {
        // Keeps the subscription alive through the push and the notify, even if its reader lets go
        // meanwhile.
        const std::shared_ptr<Subscription> reader = it->lock();
        if (!reader) {
            it = readers.erase(it);
            continue;
        }
        {
            const std::lock_guard readerLock(reader->m_mutex);
            reader->m_changes.push_back(job);
        }
        reader->m_ready.notify_all();
        ++it;
    }
    if (readers.isEmpty())
        m_readers.erase(found);
}

void JobEvents::tellDeleted(const QString& id) {
    const std::lock_guard lock(m_mutex);
    // Taking the list out forgets the job, so a later subscriber is not told of this deletion.
    for (const std::weak_ptr<Subscription>& weak : m_readers.take(id)) {
        if (const std::shared_ptr<Subscription> reader = weak.lock()) {
            {
                const std::lock_guard readerLock(reader->m_mutex);
                reader->m_deleted = true;
            }
            reader->m_ready.notify_all();
        }
    }
}

} // namespace corvena
