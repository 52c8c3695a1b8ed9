/*
 * Copies into a ".part" file beside the target, then renames that over the target, so a failure in
 * either step leaves the old file in place.
 */
#include "file_copy.h"

#include <QFile>

#include <filesystem>
#include <system_error>

namespace corvena {

bool copyReplacing(const QString& source, const QString& target, QString* why) {
    const QString partial = target + QStringLiteral(".part");
    // QFile::copy refuses to overwrite, so a leftover partial would make the new copy fail.
    QFile::remove(partial);
    QFile original(source);
    if (!original.copy(partial)) {
        if (why)
            *why = original.errorString();
        QFile::remove(partial);
        return false;
    }
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(partial.toStdU16String()),
                            std::filesystem::path(target.toStdU16String()), error);
    if (error) {
        if (why)
            *why = QString::fromStdString(error.message());
        QFile::remove(partial);
        return false;
    }
    return true;
}

} // namespace corvena
