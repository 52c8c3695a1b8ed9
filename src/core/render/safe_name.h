#pragma once

#include <QString>

namespace corvena {

// The suggested file name of a rendered video: the project name in lower case, each run of
// characters other than a-z and 0-9 replaced by "-", then ".mp4".
QString safeName(const QString& projectName);

} // namespace corvena
