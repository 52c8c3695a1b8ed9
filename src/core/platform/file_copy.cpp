/*
 * Copies a file in blocks to a partial file beside the target, then renames it into place. The
 * target is untouched until that rename, and each failure after the partial file is begun removes
 * it again and passes the reason up.
 */
#include "file_copy.h"

#include <QFile>

#include <filesystem>
#include <optional>
#include <system_error>

namespace corvena {

namespace {

constexpr qint64 blockBytes = 1024 * 1024;

// The block copy behind copyReplacing; the reason when it failed.
std::optional<QString> copyBlocks(const QString& source, const QString& partial,
                                  const std::function<void(qint64, qint64)>& progress) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return in.errorString();
    QFile out(partial);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return out.errorString();
    const qint64 total = in.size();
    qint64 done = 0;
    QByteArray block;
    while (!in.atEnd()) {
        block = in.read(blockBytes);
        // An empty block alone is no proof of failure, so the device's error state decides.
        if (block.isEmpty() && in.error() != QFileDevice::NoError)
            return in.errorString();
        if (out.write(block) != block.size())
            return out.errorString();
        done += block.size();
        if (progress)
            progress(done, total);
    }
    // Writes are buffered, so a full disk may show only here; close() returns nothing, hence the
    // look at error() after it. Both must pass before the rename may replace the target.
    if (!out.flush())
        return out.errorString();
    out.close();
    if (out.error() != QFileDevice::NoError)
        return out.errorString();
    return std::nullopt;
}

} // namespace

bool copyReplacing(const QString& source, const QString& target, QString* why,
                   const std::function<void(qint64, qint64)>& progress) {
    // In the target's own folder, so that the rename normally stays within one file system and
    // need not copy data.
    const QString partial = target + QStringLiteral(".part");
    QFile::remove(partial);
    if (const auto failure = copyBlocks(source, partial, progress)) {
        if (why)
            *why = *failure;
        QFile::remove(partial);
        return false;
    }
    std::error_code error;
    // Not QFile::rename, which refuses to overwrite an existing file.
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
