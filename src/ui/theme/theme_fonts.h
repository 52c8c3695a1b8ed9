#pragma once

#include "paint/app_theme.h"

#include <QFont>

namespace corvena {

// The theme's two faces at a size in logical pixels.
QFont uiFont(const AppTheme& theme, int pixelSize, int weight = QFont::Normal);
// Monospaced labels: stage names, type tags, durations, counts and status lines. The fallback
// faces are monospaced throughout, so their figures line up as tabular figures do.
QFont monoFont(const AppTheme& theme, int pixelSize, int weight = QFont::Normal);
// Small labels in the muted colour carry the theme's small letter spacing.
QFont smallLabelFont(const AppTheme& theme);

} // namespace corvena
