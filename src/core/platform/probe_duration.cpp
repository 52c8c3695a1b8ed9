#include "probe_duration.h"

#include <cmath>

namespace corvena {

double probeDurationSeconds(const QString& probeOutput) {
    bool ok = false;
    const double seconds = probeOutput.trimmed().toDouble(&ok);
    // QString::toDouble also reads "inf" and "nan"; neither is a length.
    return ok && std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
}

} // namespace corvena
