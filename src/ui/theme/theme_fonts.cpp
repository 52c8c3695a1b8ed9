/*
 * Builds fonts from the theme's family lists, sized in pixels so that the screen's DPI setting
 * does not rescale the text against the layout.
 */
#include "theme_fonts.h"

namespace corvena {

QFont uiFont(const AppTheme& theme, int pixelSize, int weight) {
    QFont font;
    font.setFamilies(theme.fontFamilies);
    font.setPixelSize(pixelSize);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

QFont monoFont(const AppTheme& theme, int pixelSize, int weight) {
    QFont font;
    font.setFamilies(theme.monoFamilies);
    // The hint and the fixed pitch guide Qt's choice when none of the listed families is
    // installed.
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(pixelSize);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

QFont smallLabelFont(const AppTheme& theme) {
    QFont font = uiFont(theme, theme.smallFontSize);
    font.setLetterSpacing(QFont::AbsoluteSpacing, theme.smallLabelLetterSpacing);
    return font;
}

} // namespace corvena
