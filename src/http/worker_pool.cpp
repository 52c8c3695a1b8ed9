/*
 * Runs posted jobs on a fixed set of threads behind one mutex: tryPost queues a job or refuses it,
 * run takes the oldest, and stop raises the flag that ends each thread's loop.
 */
#include "worker_pool.h"

#include <sys/resource.h>
#include <unistd.h>

namespace corvena::http {

WorkerPool::WorkerPool(int threads, std::size_t queueLength, int niceness)
    : m_queueLength(queueLength) {
    m_threads.reserve(std::size_t(threads));
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this, niceness] {
            if (niceness > 0)
                ::setpriority(PRIO_PROCESS, id_t(::gettid()), niceness);
            run();
        });
}

WorkerPool::~WorkerPool() {
    stop();
}

bool WorkerPool::tryPost(std::function<void()> job) {
    {
        std::lock_guard lock(m_mutex);
        // Running jobs have left m_jobs and do not count: one thread and a length of 2 allow one
        // job running and two waiting.
        if (m_stopping || m_jobs.size() >= m_queueLength)
            return false;
        m_jobs.push_back(std::move(job));
    }
    m_ready.notify_one();
    return true;
}

void WorkerPool::stop() {
    // Destroyed at the end of the function, so the dropped jobs are released outside the lock and
    // after the threads are joined.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping && m_threads.empty())
            return;
        m_stopping = true;
        dropped.swap(m_jobs);
    }
    m_ready.notify_all();
    for (auto& thread : m_threads)
        thread.join();
    m_threads.clear();
}

void WorkerPool::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

} // namespace corvena::http
