/*
 * Translates the theme into palette roles, for whatever a style draws from the palette instead of
 * the stylesheet. Several roles share one theme colour. The general colours go in first and the
 * disabled exceptions last.
 */
#include "theme_palette.h"

namespace corvena {

QPalette themePalette(const AppTheme& theme) {
    QPalette palette;
    palette.setColor(QPalette::Window, theme.windowBackground);
    palette.setColor(QPalette::WindowText, theme.text);
    palette.setColor(QPalette::Base, theme.windowBackground);
    palette.setColor(QPalette::AlternateBase, theme.surface);
    palette.setColor(QPalette::Text, theme.text);
    palette.setColor(QPalette::PlaceholderText, theme.textMuted);
    palette.setColor(QPalette::Button, theme.surface);
    palette.setColor(QPalette::ButtonText, theme.text);
    palette.setColor(QPalette::BrightText, theme.onError);
    palette.setColor(QPalette::Highlight, theme.primary);
    palette.setColor(QPalette::HighlightedText, theme.onPrimary);
    palette.setColor(QPalette::Link, theme.primary);
    palette.setColor(QPalette::LinkVisited, theme.secondary);
    palette.setColor(QPalette::ToolTipBase, theme.tooltipBackground);
    palette.setColor(QPalette::ToolTipText, theme.tooltipText);
    // Light, Midlight and Mid are one colour, which flattens the bevels a style would shade with
    // them.
    palette.setColor(QPalette::Light, theme.border);
    palette.setColor(QPalette::Midlight, theme.border);
    palette.setColor(QPalette::Mid, theme.border);
    palette.setColor(QPalette::Dark, theme.windowBackground);
    palette.setColor(QPalette::Shadow, Qt::black);
    // This has to follow the calls above: setColor without a group writes the active, inactive and
    // disabled groups alike, so it would overwrite the muted colour if it ran later.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, theme.textMuted);
    return palette;
}

} // namespace corvena
