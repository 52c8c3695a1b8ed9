/*
 * Hands out a clip's frames by index while an FFmpeg child decodes them on a second thread.
 * frame() looks in m_kept and otherwise leaves a request, m_wanted for a frame ahead or m_restart
 * for one already dropped, then sleeps on m_changed. run() calls decode() from a start index and,
 * once a decode has ended without a new request, waits for a restart or the stop. Both sides share
 * this state under m_lock and signal through the one condition variable, so a woken thread checks
 * its condition again.
 */
#include "clip_frames.h"

#include "paint/frame_timeline.h"
#include "platform/child_process.h"
#include "render/ffmpeg_arguments.h"

#include <QElapsedTimer>
#include <QProcess>

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace corvena {

namespace {

// How long the decoder waits for output before it looks again whether it is still wanted.
constexpr int readWaitMs = 1000;

} // namespace

ClipFrames::ClipFrames(Tool tool, QString path, QSize size, int frames, int ahead,
                       std::chrono::milliseconds stallLimit)
    : m_tool(std::move(tool))
    , m_path(std::move(path))
    , m_size(size)
    , m_frames(std::max(1, frames))
    , m_ahead(std::max(2, ahead))
    , m_stallLimit(stallLimit) {
    m_thread = std::thread([this] { run(); });
}

ClipFrames::~ClipFrames() {
    {
        const std::lock_guard guard(m_lock);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

QStringList ClipFrames::arguments(const QString& path, QSize size, int first, int frames) {
    return ffmpeg::clipDecodeArguments(path, size, FrameTimeline::fps, first,
                                       std::max(1, frames - first));
}

QImage ClipFrames::frame(int index) {
    index = std::clamp(index, 0, m_frames - 1);
    std::unique_lock lock(m_lock);
    for (;;) {
        if (m_stop)
            return {};
        const auto found = m_kept.find(index);
        if (found != m_kept.end())
            return found->second;
        // With nothing kept, m_next is the boundary: after a restart at 40, frame 39 needs another
        // restart while 40 just waits for the decoder.
        const int oldest = m_kept.empty() ? m_next : m_kept.begin()->first;
        if (index < oldest) {
            // The lowest request wins, since a decode runs forwards and passes the higher ones on
            // its way.
            if (m_restart < 0 || index < m_restart)
                m_restart = index;
        } else if (m_ended) {
            return m_last;
        } else {
            m_wanted = std::max(m_wanted, index);
        }
        m_changed.notify_all();
        m_changed.wait(lock);
    }
}

QString ClipFrames::error() const {
    const std::lock_guard guard(m_lock);
    return m_error;
}

void ClipFrames::run() {
    int first = 0;
    for (;;) {
        decode(first);
        std::unique_lock lock(m_lock);
        if (m_restart < 0) {
            m_ended = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_stop || m_restart >= 0; });
        }
        if (m_stop)
            return;
        // The request is taken and the state reset under one lock, so painters see the old run or
        // a fresh one. m_wanted can be dropped because a sleeping painter asks again when it is
        // next woken.
        first = std::exchange(m_restart, -1);
        m_kept.clear();
        m_next = first;
        m_wanted = -1;
        m_ended = false;
    }
}

void ClipFrames::decode(int first) {
    QProcess process;
    process.setProcessEnvironment(m_tool.environment);
    process.setProgram(m_tool.program);
    process.setArguments(arguments(m_path, m_size, first, m_frames));
    process.setStandardInputFile(QProcess::nullDevice());
    const pid_t parent = ::getpid();
    // Killed with this thread, which ends only after the decode.
    process.setChildProcessModifier([parent] { dieWithParent(parent); });
    process.start();
    if (!process.waitForStarted(30000)) {
        const std::lock_guard guard(m_lock);
        m_error = QStringLiteral("cannot start ffmpeg: %1").arg(process.errorString());
        return;
    }
    // Four bytes a pixel, as in the 32-bit QImage whose rows have no padding: a 1080 by 1920 frame
    // is 8,294,400 bytes, read straight into the image.
    const qsizetype bytes = qsizetype(m_size.width()) * m_size.height() * 4;
    const auto leave = [this] { return m_stop || m_restart >= 0; };
    const int wait = int(std::min<qint64>(readWaitMs, m_stallLimit.count()));
    bool decoded = false;
    for (int index = first; index < m_frames; ++index) {
        {
            std::unique_lock lock(m_lock);
            // Room for one more, or a painter waits for one not made yet (the oldest goes).
            m_changed.wait(
                lock, [&] { return leave() || int(m_kept.size()) < m_ahead || m_wanted >= index; });
            if (leave())
                break;
        }
        QImage image(m_size, QImage::Format_ARGB32_Premultiplied);
        auto* target = reinterpret_cast<char*>(image.bits());
        qsizetype got = 0;
        // Started after the wait for room, so time spent waiting for painters does not count
        // towards the stall limit.
        QElapsedTimer quiet;
        quiet.start();
        bool stalled = false;
        while (got < bytes) {
            if (process.bytesAvailable() == 0 && !process.waitForReadyRead(wait)) {
                // An exited FFmpeg may leave output in the buffer, so the end is an exit with
                // nothing left to read.
                if (process.state() == QProcess::NotRunning && process.bytesAvailable() == 0)
                    break;
                stalled = quiet.elapsed() >= m_stallLimit.count();
                const std::lock_guard guard(m_lock);
                if (stalled || leave())
                    break;
                continue;
            }
            got += process.read(target + got, bytes - got);
            quiet.restart();
        }
        if (stalled) {
            const std::lock_guard guard(m_lock);
            m_error =
                QStringLiteral("ffmpeg gave no frame for %1 s").arg(m_stallLimit.count() / 1000.0);
        }
        if (got < bytes)
            break;
        decoded = true;
        const std::lock_guard guard(m_lock);
        // m_kept is ordered by index, so begin() is the oldest: with room for 4 and 10 to 13 kept,
        // storing 14 drops 10.
        if (int(m_kept.size()) >= m_ahead)
            m_kept.erase(m_kept.begin());
        m_kept[index] = image;
        m_last = image;
        m_next = index + 1;
        m_changed.notify_all();
    }
    process.kill();
    process.waitForFinished();
    const std::lock_guard guard(m_lock);
    if (!decoded && !m_stop && m_last.isNull() && m_error.isEmpty())
        m_error = QStringLiteral("ffmpeg could not decode it: ") +
                  ffmpeg::tail(QString::fromLocal8Bit(process.readAllStandardError()));
}

} // namespace corvena
