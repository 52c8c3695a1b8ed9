/*
 * Tests the path's text first, then the file itself, and returns the first reason found.
 */
#include "video_file.h"

#include <QFileInfo>

namespace corvena {

QString unusableVideoFile(const QString& path) {
    if (path.startsWith(QLatin1String("file:")) || path.contains(QLatin1String("://")))
        return QStringLiteral("give the video file's path");
    // QFileInfo follows symbolic links: one to a regular file passes, a dangling one counts as
    // missing.
    const QFileInfo file(path);
    if (!file.exists())
        return QStringLiteral("there is no such file");
    if (!file.isFile())
        return QStringLiteral("it is not a regular file");
    if (!file.isReadable())
        return QStringLiteral("it cannot be read");
    return QString();
}

} // namespace corvena
