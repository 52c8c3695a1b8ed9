#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvena {

// Replaces the file at path with bytes so that a crash at any moment leaves either the old file
// or the whole new one, never a part: a temporary file beside it is written and fsynced, renamed
// over the target, and the folder is fsynced so the rename itself is on disk. The new file gets
// mode (before the rename, so it is never readable by others even briefly). Returns why it
// failed ("the disk is full"), none when the file is written.
std::optional<QString> writeFileAtomically(const QString& path, const QByteArray& bytes,
                                           int mode = 0600);

// fsync of a folder, so that files created, renamed or removed in it stay so after a crash.
bool syncFolder(const QString& folder);

} // namespace corvena
