#pragma once

#include <QString>

namespace corvena {

// Lengths and sizes as people read them in a notice: "3.1 s", "134 KB", "2.4 MB".
QString readableSeconds(double seconds);
QString readableBytes(qint64 bytes);

} // namespace corvena
