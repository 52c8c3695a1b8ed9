/*
 * Gives a heading its look once, at construction, from the theme's section label values; nothing
 * later reads the theme again.
 */
#include "section_label.h"

#include "paint/app_theme.h"
#include "ui/theme/style_sheet.h"
#include "ui/theme/theme_fonts.h"

namespace corvena {

SectionLabel::SectionLabel(const AppTheme& theme, const QString& text, QWidget* parent)
    : QLabel(text.toUpper(), parent) {
    QFont font = uiFont(theme, theme.sectionLabelFontSize, theme.sectionLabelWeight);
    font.setLetterSpacing(QFont::AbsoluteSpacing, theme.sectionLabelLetterSpacing);
    setFont(font);
    // Size and weight repeat the font's values because style sheet font properties take precedence
    // over setFont.
    setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: %3;")
                      .arg(cssColor(theme.textMuted))
                      .arg(theme.sectionLabelFontSize)
                      .arg(theme.sectionLabelWeight));
}

} // namespace corvena
