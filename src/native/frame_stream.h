#pragma once

#include <QObject>
#include <QString>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace corvena {

class FrameSource;

// Sends a source's frames, in order, into a file descriptor (the encoder's pipe): worker
// threads make frames at most `window` ahead of the one being written, and the writer blocks
// while the pipe is full, so the encoder's pace holds the whole stream back and only a few
// frames are ever in memory. A source that is not complete yet has its frames made as they
// become known: the workers wait for more until the source is complete. The descriptor is
// closed when the stream ends.
class FrameStream : public QObject {
    Q_OBJECT

public:
    // Frames between two progress reports: a second of video, a smooth enough bar for few
    // signals across threads.
    static constexpr int framesPerReport = 30;

    FrameStream(FrameSource& source, int fd, int workers, int window);
    ~FrameStream() override; // stops and joins every thread
    FrameStream(const FrameStream&) = delete;
    FrameStream& operator=(const FrameStream&) = delete;

    void start();
    void cancel();
    // The source has more frames, or is complete: from any thread, after the source changed.
    void grown();

    bool isFinished() const;
    // Empty when every frame was written.
    QString error() const;
    int framesWritten() const;

    // Threads the machine offers this process (its CPU affinity), at least 1.
    static int availableCores();

Q_SIGNALS:
    // Delivered on the object's own thread, always after start() has returned.
    void finished();
    // After every framesPerReport frames written.
    void progressed(int framesWritten);

private:
    void work();
    void writeAll();
    bool send(const char* data, qsizetype size);
    void fail(const QString& message);
    // Every frame of a complete source has been taken (m_lock held).
    bool allTaken() const { return m_complete && m_next >= m_count; }

    FrameSource& m_source;
    int m_fd;
    int m_workers;
    int m_window;
    int m_count;            // frames the source can make so far
    bool m_complete = true; // and no more will come

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<int, std::shared_ptr<const QByteArray>> m_ready;
    int m_next = 0;    // the next frame a worker takes
    int m_written = 0; // frames written so far
    bool m_stop = false;
    bool m_finished = false;
    QString m_error;
    std::vector<std::thread> m_threads;
};

} // namespace corvena
