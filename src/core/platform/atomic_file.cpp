/*
 * Replaces files by way of a temporary neighbour, and syncs folders. The order carries the
 * guarantee: write, sync the data, close, rename, then sync the folder.
 */
#include "atomic_file.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace corvena {

namespace {

QString reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// One write may take only part of the bytes, so it goes on from where the last one stopped. An
// interrupted call is repeated.
bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += wrote;
    }
    return true;
}

} // namespace

bool syncFolder(const QString& folder) {
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

std::optional<QString> writeFileAtomically(const QString& path, const QByteArray& bytes, int mode) {
    const QString folder = QFileInfo(path).absolutePath();
    // A name of its own per attempt: two writers of one file never share a temporary file.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    // Placed beside the target because rename cannot cross file systems.
    const QString temporary =
        path + QStringLiteral(".%1.tmp").arg(quint64(random()), 16, 16, QLatin1Char('0'));
    const QByteArray nativeTemporary = QFile::encodeName(temporary);
    const int fd = ::open(nativeTemporary.constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode_t(mode));
    if (fd < 0)
        return reason(errno);
    int error = 0;
    // open applies the umask to the mode, so fchmod sets it exactly. EIO stands in when errno is
    // zero, since an error of 0 would count as success.
    if (::fchmod(fd, mode_t(mode)) != 0 || !writeAll(fd, bytes) || ::fsync(fd) != 0)
        error = errno ? errno : EIO;
    if (::close(fd) != 0 && !error)
        error = errno;
    if (!error && ::rename(nativeTemporary.constData(), QFile::encodeName(path).constData()) != 0)
        error = errno;
    if (error) {
        ::unlink(nativeTemporary.constData());
        return reason(error);
    }
    // The rename has already happened here, so a reason returned from this step does not mean that
    // the old file is still in place.
    if (!syncFolder(folder))
        return reason(errno);
    return std::nullopt;
}

} // namespace corvena
