#pragma once

#include <QString>

namespace corvena {

// A number as a chart shows it: without decimals when whole (37), else in its shortest decimal
// form that reads back as the same number (12.5).
QString compactNumber(double value);

} // namespace corvena
