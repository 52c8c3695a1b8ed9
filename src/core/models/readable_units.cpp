/*
 * Turns raw seconds and byte counts into short texts with one fixed unit rule each.
 */
#include "readable_units.h"

#include <cmath>

namespace corvena {

QString readableSeconds(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    return QString::number(seconds, 'f', 1) + QStringLiteral(" s");
}

QString readableBytes(qint64 bytes) {
    constexpr double kilo = 1024.0;
    const double kb = double(std::max<qint64>(bytes, 0)) / kilo;
    // Switches at 1000, not 1024, so 1,024,000 bytes read "1.0 MB"; 1 to 1023 bytes read "1 KB",
    // never "0 KB".
    if (kb < 1000)
        return QString::number(std::llround(std::max(kb, bytes > 0 ? 1.0 : 0.0))) +
               QStringLiteral(" KB");
    return QString::number(kb / kilo, 'f', 1) + QStringLiteral(" MB");
}

} // namespace corvena
