#pragma once

#include <QString>

namespace corvena {

// Copies a file over the target, which is replaced only once the copy is complete, so that a
// failed copy never costs the user the file that was there. False on any failure, with the
// reason in why when given.
bool copyReplacing(const QString& source, const QString& target, QString* why = nullptr);

} // namespace corvena
