#pragma once

#include "paint/app_theme.h"

#include <QString>

namespace corvena {

// The application's one stylesheet, written from the theme's constants. Buttons choose their
// look with the "variant" property: "filled" (cyan), "outlined", "text", "warning-text".
QString styleSheet(const AppTheme& theme);

// A colour as the stylesheet's rgba() notation.
QString cssColor(const QColor& color);

} // namespace corvena
