/*
 * Creates working folders and clears away those whose owner is gone, using a file lock as the sign
 * of life. A new folder's owner file is locked under a pending name and then renamed, and the
 * object keeps the descriptor open until it has deleted the folder. The sweep tries the same lock
 * on each matching folder, and getting it means that no one holds it any more.
 */
#include "work_folder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace corvena {

namespace {

constexpr qint64 unownedAgeSeconds = 3600;

// The flock on path, or -1 while someone else holds it (or the file is not there).
int tryLock(const QString& path, int flags) {
    // O_CLOEXEC keeps programs started by this process from inheriting the descriptor, which would
    // hold the lock after the owner died. O_NOFOLLOW refuses a symbolic link as the file itself.
    const int fd =
        ::open(QFile::encodeName(path).constData(), flags | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::optional<WorkFolder> WorkFolder::make(const QString& parent, const QString& prefix) {
    // mkdtemp writes the chosen characters over the X's in this buffer, so the path is read back
    // from it afterwards.
    QByteArray pattern = QFile::encodeName(parent + QLatin1Char('/') + prefix) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        return std::nullopt;
    const QString path = QFile::decodeName(pattern);
    // Locked before it gets its name, so a sweep never finds the owner file unlocked.
    const QString pending = path + QStringLiteral("/.owner-pending");
    const int fd = tryLock(pending, O_CREAT | O_EXCL);
    // The lock belongs to the open file, not to its name, so it survives the rename.
    if (fd < 0 ||
        std::rename(QFile::encodeName(pending).constData(),
                    QFile::encodeName(path + QLatin1Char('/') + ownerFileName()).constData()) !=
            0) {
        if (fd >= 0)
            ::close(fd);
        QDir(path).removeRecursively();
        return std::nullopt;
    }
    return WorkFolder(path, fd);
}

int WorkFolder::sweepStale(const QString& parent, const QString& prefix) {
    int removed = 0;
    const QFileInfoList folders = QDir(parent).entryInfoList(
        {prefix + QStringLiteral("-*")}, QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    for (const QFileInfo& folder : folders) {
        const QString owner = folder.absoluteFilePath() + QLatin1Char('/') + ownerFileName();
        bool stale = false;
        int fd = -1;
        if (QFileInfo::exists(owner)) {
            fd = tryLock(owner, 0);
            stale = fd >= 0;
        } else {
            // Being made this moment, or left by a version without owner files.
            stale = folder.lastModified().secsTo(QDateTime::currentDateTime()) > unownedAgeSeconds;
        }
        if (stale && QDir(folder.absoluteFilePath()).removeRecursively())
            ++removed;
        if (fd >= 0)
            ::close(fd);
    }
    return removed;
}

// The source keeps an empty path and -1, so its destructor deletes and closes nothing.
WorkFolder::WorkFolder(WorkFolder&& other) noexcept
    : m_path(std::exchange(other.m_path, QString()))
    , m_lock(std::exchange(other.m_lock, -1)) {}

WorkFolder& WorkFolder::operator=(WorkFolder&& other) noexcept {
    if (this != &other) {
        release();
        m_path = std::exchange(other.m_path, QString());
        m_lock = std::exchange(other.m_lock, -1);
    }
    return *this;
}

WorkFolder::~WorkFolder() {
    release();
}

void WorkFolder::release() {
    // An empty path must be skipped, because QDir takes it as the current directory. The lock is
    // closed only after the removal.
    if (!m_path.isEmpty())
        QDir(m_path).removeRecursively();
    if (m_lock >= 0)
        ::close(m_lock);
    m_path.clear();
    m_lock = -1;
}

} // namespace corvena
