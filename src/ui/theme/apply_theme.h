#pragma once

#include "paint/app_theme.h"

class QApplication;

namespace corvena {

// Fusion with the theme's palette and stylesheet, and the icon font.
void applyTheme(QApplication& application, const AppTheme& theme);

} // namespace corvena
