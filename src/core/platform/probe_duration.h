#pragma once

#include <QString>

namespace corvena {

// The seconds in ffprobe's "format=duration" output (one number); 0 unless it is a finite
// number above 0.
double probeDurationSeconds(const QString& probeOutput);

} // namespace corvena
