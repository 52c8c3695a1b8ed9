/*
 * Gives the whole application one look, from the base style through palette and fonts to the
 * stylesheet; the application object must exist first.
 */
#include "apply_theme.h"

#include "icons.h"
#include "style_sheet.h"
#include "theme_fonts.h"
#include "theme_palette.h"

#include <QApplication>
#include <QStyleFactory>
#include <QToolTip>

namespace corvena {

void applyTheme(QApplication& application, const AppTheme& theme) {
    application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    application.setPalette(themePalette(theme));
    application.setFont(uiFont(theme, theme.bodyFontSize));
    // Tooltips hold a palette of their own, apart from the application's.
    QToolTip::setPalette(themePalette(theme));
    Icons::load();
    application.setStyleSheet(styleSheet(theme));
}

} // namespace corvena
