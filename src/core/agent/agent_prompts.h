#pragma once

#include <QString>

namespace corvena::prompts {

// The built-in prompts, sent byte for byte; skill files may replace the plan and production ones.
QString plan();
QString production();
QString revision();

} // namespace corvena::prompts
