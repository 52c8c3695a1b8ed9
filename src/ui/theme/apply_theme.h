#pragma once

#include "paint/app_theme.h"

class QApplication;

namespace corvena {

// Fusion with the theme's palette and stylesheet, the icon font, and the one supported locale
// (English, United States).
void applyTheme(QApplication& application, const AppTheme& theme);

} // namespace corvena
