/*
 * Reads a regular file into memory under a size cap. The type and size are checked on the open
 * descriptor, so they concern the very file being read, and the cap is checked again on the bytes
 * that arrived.
 */
#include "bounded_file.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvena {

namespace {

std::optional<QByteArray> refuse(QString* why, QString reason) {
    if (why)
        *why = std::move(reason);
    return std::nullopt;
}

} // namespace

std::optional<QByteArray> readBoundedFile(const QString& path, qint64 maxBytes, QString* why) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return refuse(why, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return refuse(why, QStringLiteral("is not a regular file"));
    }
    const auto tooLarge = [&] {
        return refuse(why, QStringLiteral("is larger than %1 MB")
                               .arg(double(maxBytes) / (1024 * 1024), 0, 'g', 3));
    };
    if (info.st_size > maxBytes) {
        ::close(fd);
        return tooLarge();
    }
    // Read to one byte past the cap: the file may grow after the stat.
    QByteArray bytes;
    // The extra byte lets an unchanged file reach its end without growing the buffer: 10 bytes
    // fill 10 of 11, and the next read returns 0.
    bytes.resize(qsizetype(info.st_size) + 1);
    qsizetype done = 0;
    while (true) {
        if (done == bytes.size()) {
            if (done > maxBytes)
                break;
            // Doubles up to one byte past the cap. With a cap of 4, a fifth byte fills the buffer,
            // ends the loop and proves the file too large.
            bytes.resize(std::min<qsizetype>(bytes.size() * 2, maxBytes + 1));
        }
        const ssize_t got = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // Saved first, because close may change errno.
            const int error = errno;
            ::close(fd);
            return refuse(why, QString::fromLocal8Bit(std::strerror(error)));
        }
        if (got == 0)
            break;
        done += got;
    }
    ::close(fd);
    if (done > maxBytes)
        return tooLarge();
    bytes.truncate(done);
    return bytes;
}

} // namespace corvena
