#pragma once

#include "paint/app_theme.h"

#include <QPalette>

namespace corvena {

// The theme's colours in the roles Qt's widgets read.
QPalette themePalette(const AppTheme& theme);

} // namespace corvena
