#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvena {

// Reads a file named by outside input (a photo path in a render request) whole, when it is a
// regular file of at most maxBytes. Opened without blocking, so a FIFO or a device in its place
// is refused instead of hanging the reader in open() or read() (/dev/zero would fill the
// memory). On failure, why says what is wrong ("is not a regular file", "is larger than 50 MB").
std::optional<QByteArray> readBoundedFile(const QString& path, qint64 maxBytes,
                                          QString* why = nullptr);

} // namespace corvena
