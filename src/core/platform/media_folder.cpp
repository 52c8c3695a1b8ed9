/*
 * Makes the media folder and, outside Windows, proves that it is a real folder of this user with
 * mode 0700 before handing out its path. The order matters: create, inspect, then adjust the mode.
 */
#include "media_folder.h"

#include "errors.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace corvena {

QString ensureMediaFolder(const PlatformProfile& profile, const QProcessEnvironment& environment) {
    const QString path = profile.mediaFolderPath(environment);
    if (profile.kind() == PlatformProfile::Kind::windows) {
        if (!QDir().mkpath(path))
            throw ServiceError(QStringLiteral("cannot create the media folder %1").arg(path));
        return path;
    }

    const QByteArray native = QFile::encodeName(path);
    const QString parent = path.left(path.lastIndexOf(QLatin1Char('/')));
    if (!parent.isEmpty() && !QDir().mkpath(parent))
        throw ServiceError(QStringLiteral("cannot create the folder %1").arg(parent));
    // The mode is given at creation, so the folder is not open to others even briefly. One that
    // exists already is accepted here and judged by the checks below.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw ServiceError(QStringLiteral("cannot create the media folder %1").arg(path));

    struct stat info {};
    // lstat describes a link itself, where stat would describe the folder it points to and hide
    // the link.
    if (::lstat(native.constData(), &info) != 0)
        throw ServiceError(QStringLiteral("cannot read the media folder %1").arg(path));
    if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode))
        throw ServiceError(QStringLiteral("the media folder %1 is not a plain folder").arg(path));
    if (info.st_uid != ::getuid())
        throw ServiceError(QStringLiteral("the media folder %1 belongs to another user").arg(path));
    // A folder found with mode 0755, for example, is narrowed to 0700.
    if ((info.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        throw ServiceError(QStringLiteral("cannot make the media folder %1 private").arg(path));
    return path;
}

} // namespace corvena
