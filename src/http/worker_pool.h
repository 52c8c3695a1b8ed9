#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace corvena::http {

// A fixed set of threads taking jobs from a bounded queue; a job offered to a full queue is
// refused at once, so the caller can answer "busy" instead of piling up work.
class WorkerPool {
public:
    // `niceness` above 0 lowers the threads' CPU priority (Linux: per thread), so work on
    // other threads of the process is not kept waiting for a core behind them.
    WorkerPool(int threads, std::size_t queueLength, int niceness = 0);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    bool tryPost(std::function<void()> job);
    // Lets running jobs finish, drops the queued ones, joins the threads.
    void stop();

private:
    void run();

    std::size_t m_queueLength;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace corvena::http
