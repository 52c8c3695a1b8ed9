/*
 * Turns chart values into short text.
 */
#include "number_text.h"

#include <QLocale>

#include <cmath>

namespace corvena {

QString compactNumber(double value) {
    // The bound keeps the cast to qint64 in range; the cast also turns -0.0 into 0.
    if (std::isfinite(value) && value == std::floor(value) && std::abs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace corvena
