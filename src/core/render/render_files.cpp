/*
 * Keeps the list of files a render writes, so that they can be deleted after a failure, or all but
 * the video after a success. Paths are recorded before the files exist, and removing one that was
 * never written does no harm.
 */
#include "render_files.h"

#include "platform/errors.h"

#include <QDir>
#include <QFile>

namespace corvena {

// Returns the caller's own reference, not the stored copy, so it is valid only as long as the
// argument.
const QString& RenderFiles::add(const QString& path) {
    if (!m_paths.contains(path))
        m_paths << path;
    return path;
}

void RenderFiles::addNarration(const QString& basePath) {
    for (const char* extension : {".txt", ".wav", ".mp3"})
        add(basePath + QLatin1String(extension));
}

void RenderFiles::write(const QString& path, const QByteArray& bytes) {
    // Recorded before opening, so a partly written file is removed as well.
    add(path);
    QFile file(path);
    // QFile buffers its writes, so a full disk may show only at the flush.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush())
        throw RenderException(QStringLiteral("cannot write %1").arg(path));
}

void RenderFiles::removeAll() const {
    for (const QString& path : m_paths)
        QFile::remove(path);
}

void RenderFiles::removeAllBut(const QString& kept) const {
    for (const QString& path : m_paths) {
        if (path != kept)
            QFile::remove(path);
    }
}

int removeLeftovers(const QString& dir, const QString& keep) {
    int removed = 0;
    const QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        // keep is a bare file name, not a path; only successful deletions are counted.
        if (name != keep && QFile::remove(dir + QLatin1Char('/') + name))
            ++removed;
    }
    return removed;
}

void throwIfAbandoned(const QObject* client) {
    if (!client)
        throw RenderException(QStringLiteral("the render was abandoned"));
}

} // namespace corvena
