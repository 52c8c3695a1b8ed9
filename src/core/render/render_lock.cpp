#include "render_lock.h"

#include "platform/errors.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace corvena {

RenderLock::~RenderLock() {
    if (m_fd >= 0)
        ::close(m_fd); // closing the only descriptor releases the flock
}

RenderLock::RenderLock(RenderLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)) {}

RenderLock& RenderLock::operator=(RenderLock&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

std::optional<RenderLock> RenderLock::tryTake(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw RenderException(QStringLiteral("cannot open the render lock %1").arg(path));
    // Each open is its own lock holder, so two renders of one process exclude each other too.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK || error == EINTR)
            return std::nullopt;
        throw RenderException(QStringLiteral("cannot lock the render folder %1").arg(path));
    }
    return RenderLock(fd);
}

} // namespace corvena
