#pragma once

#include "paint/app_theme.h"

#include <QString>

namespace corvena {

// The application's one stylesheet, written from the theme's constants. Fonts are not set here:
// the application font and each widget's own font stay in charge, so measured sizes hold. Buttons
// choose their look with the "variant" property: "filled" (cyan), "outlined", "text",
// "warning-text".
QString styleSheet(const AppTheme& theme);

// A colour as the stylesheet's rgba() notation.
QString cssColor(const QColor& color);

} // namespace corvena
