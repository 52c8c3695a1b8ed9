#include "sqlite_files.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace corvena::server {

namespace {

// access() asks the kernel the same question open() would: it answers EPERM for an immutable
// file and EROFS on a read-only mount, even to root.
bool writable(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    if (::access(name.constData(), W_OK) == 0)
        return true;
    if (errno != ENOENT)
        return false;
    return ::access(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), W_OK) == 0;
}

} // namespace

SqliteFiles::SqliteFiles(QString database)
    : m_database(std::move(database)) {}

QStringList SqliteFiles::unwritable() const {
    QStringList files;
    for (const QString& file : {database(), wal(), shm()}) {
        if (!writable(file))
            files << file;
    }
    return files;
}

} // namespace corvena::server
