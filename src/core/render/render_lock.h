#pragma once

#include <QString>

#include <optional>

namespace corvena {

// An exclusive lock (flock) on a file in the shared render folder, held for a whole render:
// the application and the command line render into the same folder under the same names, so
// a render of one process must never run while another's does. Released when destroyed; the
// descriptor is closed on exec, so the tools a render starts never inherit it.
class RenderLock {
public:
    RenderLock() = default;
    ~RenderLock();
    RenderLock(RenderLock&& other) noexcept;
    RenderLock& operator=(RenderLock&& other) noexcept;
    RenderLock(const RenderLock&) = delete;
    RenderLock& operator=(const RenderLock&) = delete;

    // The lock, or none while another holder (of this process or another) has it. Throws
    // RenderException when the lock file cannot be opened.
    static std::optional<RenderLock> tryTake(const QString& path);

    bool held() const { return m_fd >= 0; }

    // The flock file of the render folder; it stays there for every later render.
    static QString fileName() { return QStringLiteral("render.lock"); }

private:
    explicit RenderLock(int fd)
        : m_fd(fd) {}

    int m_fd = -1;
};

} // namespace corvena
