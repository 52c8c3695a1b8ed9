/*
 * Worker threads claim frame numbers in rising order, have the source make the frames and park
 * them by number; a single writer thread takes them out in sequence and writes them to the
 * descriptor. The counters, the parked frames and the stop flag are shared under one lock, and one
 * condition variable is notified after they change, so that waiting threads test their conditions
 * again. Frames are made and written outside that lock, so slow painting or a full pipe does not
 * hold up the other threads.
 */
#include "frame_stream.h"

#include "frame_source.h"

#include <QMetaObject>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace corvena {

// At least 1 for both: with a window of 0 no worker could take frame 0, and the writer would wait
// for it.
FrameStream::FrameStream(FrameSource& source, int fd, int workers, int window)
    : m_source(source)
    , m_fd(fd)
    , m_workers(std::max(1, workers))
    , m_window(std::max(1, window))
    , m_count(source.frameCount())
    , m_complete(source.complete()) {}

FrameStream::~FrameStream() {
    cancel();
    for (std::thread& thread : m_threads)
        thread.join();
    // The writer sets m_fd to -1 once it has closed it, so this closes only the descriptor of a
    // stream that was never started.
    if (m_fd >= 0)
        ::close(m_fd);
}

int FrameStream::availableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&set));
}

void FrameStream::start() {
    m_threads.emplace_back([this] { writeAll(); });
    for (int i = 0; i < m_workers; ++i)
        m_threads.emplace_back([this] { work(); });
}

void FrameStream::cancel() {
    {
        const std::lock_guard guard(m_lock);
        m_stop = true;
    }
    m_changed.notify_all();
}

void FrameStream::grown() {
    {
        // Both values change under one lock: a writer that saw the source complete with the old
        // count would end the stream early.
        const std::lock_guard guard(m_lock);
        m_count = m_source.frameCount();
        m_complete = m_source.complete();
    }
    m_changed.notify_all();
}

bool FrameStream::isFinished() const {
    const std::lock_guard guard(m_lock);
    return m_finished;
}

QString FrameStream::error() const {
    const std::lock_guard guard(m_lock);
    return m_error;
}

int FrameStream::framesWritten() const {
    const std::lock_guard guard(m_lock);
    return m_written;
}

void FrameStream::fail(const QString& message) {
    {
        const std::lock_guard guard(m_lock);
        // The first error stays, since later ones may only follow from it.
        if (m_error.isEmpty())
            m_error = message;
        m_stop = true;
    }
    m_changed.notify_all();
}

void FrameStream::work() {
    for (;;) {
        int index = 0;
        {
            std::unique_lock guard(m_lock);
            m_changed.wait(guard, [this] {
                // With a window of 10 and nothing written, frames 0 to 9 are taken; frame 10 waits
                // until m_written is 1.
                return m_stop || allTaken() || (m_next < m_count && m_next < m_written + m_window);
            });
            if (m_stop || allTaken())
                return;
            index = m_next++;
        }
        std::shared_ptr<const QByteArray> frame;
        try {
            frame = m_source.frame(index);
        } catch (const std::exception& error) {
            fail(QStringLiteral("frame %1 could not be drawn: %2")
                     .arg(index)
                     .arg(QString::fromUtf8(error.what())));
            return;
        }
        {
            const std::lock_guard guard(m_lock);
            m_ready.emplace(index, std::move(frame));
        }
        m_changed.notify_all();
    }
}

bool FrameStream::send(const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t sent = ::write(m_fd, data, size_t(size));
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("the encoder stopped taking frames (%1)")
                     .arg(QString::fromLocal8Bit(std::strerror(errno))));
            return false;
        }
        // A pipe may accept only part of the data, so the rest goes in the next round.
        data += sent;
        size -= sent;
    }
    return true;
}

void FrameStream::writeAll() {
    // An encoder that exits early must end the stream with an error, not the process: writes
    // then fail with EPIPE instead of raising SIGPIPE in this thread.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    for (int index = 0;; ++index) {
        std::shared_ptr<const QByteArray> frame;
        {
            std::unique_lock guard(m_lock);
            const auto ended = [&] { return m_complete && index >= m_count; };
            m_changed.wait(guard, [&] { return m_stop || ended() || m_ready.count(index) > 0; });
            if (m_stop || ended())
                break;
            auto found = m_ready.find(index);
            frame = std::move(found->second);
            m_ready.erase(found);
        }
        if (!send(frame->constData(), frame->size()))
            break;
        frame.reset();
        m_source.sent(index);
        {
            const std::lock_guard guard(m_lock);
            m_written = index + 1;
        }
        m_changed.notify_all();
        // Index 29 reports 30; a stream of 50 frames gets no report for its last 20.
        if ((index + 1) % framesPerReport == 0)
            QMetaObject::invokeMethod(
                this, [this, index] { Q_EMIT progressed(index + 1); }, Qt::QueuedConnection);
    }
    // End of stream for the encoder.
    ::close(m_fd);
    m_fd = -1;
    {
        const std::lock_guard guard(m_lock);
        // A cancel that comes after the last frame of a complete source was written leaves no
        // error.
        if ((!m_complete || m_written < m_count) && m_error.isEmpty())
            m_error = QStringLiteral("the frame stream was stopped");
        m_stop = true;
        // Set before the signal is queued: code on the object's thread that still reads false can
        // connect to finished() in time.
        m_finished = true;
    }
    m_changed.notify_all();
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT finished(); }, Qt::QueuedConnection);
}

} // namespace corvena
