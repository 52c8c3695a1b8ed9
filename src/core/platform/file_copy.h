#pragma once

#include <QString>

#include <functional>

namespace corvena {

// Copies a file over the target, which is replaced only once the copy is complete, so that a
// failed copy never costs the user the file that was there. False on any failure, with the
// reason in why when given (the system's words, e.g. "No space left on device"). progress is
// told the bytes copied and the total after each block.
bool copyReplacing(const QString& source, const QString& target, QString* why = nullptr,
                   const std::function<void(qint64 done, qint64 total)>& progress = {});

} // namespace corvena
