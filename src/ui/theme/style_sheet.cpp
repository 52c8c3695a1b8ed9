/*
 * Builds the application's Qt stylesheet by filling in a text template. Names beginning with @
 * stand for theme values; a table pairs each name with its finished text, and a loop replaces the
 * names one pair after another. Colours reach the table through cssColor, the half-transparent
 * ones through withAlpha first. The replacement is plain text search with no notion of where a
 * name ends, so the order of the table is part of the logic.
 */
#include "style_sheet.h"

#include <QColor>

namespace corvena {

// Alpha is written as an integer from 0 to 255, which Qt's stylesheets accept, not as the 0 to 1
// fraction of web CSS: opaque red becomes rgba(255, 0, 0, 255).
QString cssColor(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

namespace {

// Takes the colour by value, so the theme's own is untouched. The opacity replaces the alpha the
// colour had and is not multiplied with it; 0.5 gives an alpha of 128.
QColor withAlpha(QColor color, qreal opacity) {
    color.setAlphaF(opacity);
    return color;
}

} // namespace

QString styleSheet(const AppTheme& t) {
    // Rule order matters here: of two equally specific selectors the later wins. QPushButton:focus
    // and QPushButton[variant="text"] are equal, so the focus rules stand after the variants to
    // recolour their borders. Borderless looks still have a transparent border, so gaining the
    // focus changes a colour and not the button's size.
    QString css = QStringLiteral(R"(
QWidget { color: @text; }
QMainWindow, QDialog, QWidget#page { background: @window; }
QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }
QToolTip { background: @tooltip; color: @tooltipText; border: none; border-radius: @tipRadiuspx;
           padding: 4px 8px; font-size: @tipSizepx; }
QLabel { background: transparent; }
QLabel[role="secondary"] { color: @secondary; }
QLabel[role="muted"] { color: @muted; }
QLabel[role="title"] { font-weight: @titleWeight; }
QLabel[role="error"] { color: @warning; }
QLineEdit, QComboBox {
    background: @window; border: 1px solid @border; border-radius: @controlRadiuspx;
    padding: 8px 10px; selection-background-color: @primary; selection-color: @onPrimary;
}
QLineEdit { lineedit-password-character: 8226; }
QLineEdit:focus, QComboBox:focus { border-color: @primary; }
QLineEdit:disabled, QComboBox:disabled { color: @muted; }
QComboBox::drop-down { border: none; width: 24px; }
QComboBox::down-arrow { image: url(:/theme/images/arrow_down.png); width: 12px; height: 12px; }
QComboBox QAbstractItemView { background: @surface; border: 1px solid @border;
    selection-background-color: @border; selection-color: @text; outline: none; }
QPushButton, QToolButton {
    background: transparent; border: 1px solid @border; border-radius: @controlRadiuspx;
    padding: 7px 14px; color: @text; outline: none; /* the ring below marks the focus */
}
QPushButton:hover, QToolButton:hover { background: @hover; }
QPushButton:disabled, QToolButton:disabled, QPushButton[busy="true"] { color: @muted; }
QPushButton[variant="filled"] { background: @primary; color: @onPrimary;
    border: 2px solid transparent; font-weight: @titleWeight; }
QPushButton[variant="filled"]:hover { background: @primaryHover; }
QPushButton[variant="filled"]:disabled, QPushButton[variant="filled"][busy="true"] {
    background: @primaryDisabled; color: @onPrimary; }
QPushButton[variant="text"], QToolButton[variant="text"] { border: 1px solid transparent;
    color: @primary; padding: 4px 6px; }
QPushButton[variant="text"]:disabled { color: @muted; }
QPushButton[variant="warning-text"] { border: 1px solid transparent; color: @warning;
    padding: 4px 6px; }
QPushButton[variant="warning-text"]:disabled { color: @muted; }
QPushButton[variant="warning-filled"] { background: @warning; color: @onPrimary;
    border: 2px solid transparent; font-weight: @titleWeight; }
QToolButton[variant="icon"] { border: 1px solid transparent; padding: 4px;
    border-radius: @controlRadiuspx; }
/* The focus ring: every focusable control shows the accent; on a filled button, which is the
   accent already, the ring is the text colour. */
QPushButton:focus, QToolButton:focus { border-color: @primary; }
QPushButton[variant="filled"]:focus, QPushButton[variant="warning-filled"]:focus {
    border-color: @text; }
QCheckBox::indicator:focus { border-color: @primary; }
QAbstractSpinBox:focus, QAbstractItemView:focus { border-color: @primary; }
QFileDialog QToolButton { padding: 3px; } /* its fixed-size buttons: the icons keep their room */
QCheckBox { spacing: 8px; background: transparent; }
QCheckBox::indicator { width: 16px; height: 16px; border: 1px solid @secondary; border-radius: 3px;
    background: transparent; }
QCheckBox::indicator:checked { background: @primary; border-color: @primary;
    image: url(:/theme/images/check.png); }
QCheckBox::indicator:checked:focus { border-color: @text; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }
QScrollBar::handle:vertical { background: @border; border-radius: 5px; min-height: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
)");
    // A name that begins with another must come before it. Were @primary replaced first,
    // @primaryHover would turn into "rgba(…)Hover" and its rule would be lost; @tooltipText stands
    // before @tooltip for the same reason. The names ending in px include the unit, so their
    // values add it again.
    const std::pair<const char*, QString> values[] = {
        {"@tipSizepx", QString::number(t.tooltipFontSize) + QStringLiteral("px")},
        {"@tipRadiuspx", QString::number(t.tooltipRadius) + QStringLiteral("px")},
        {"@controlRadiuspx", QString::number(t.controlRadius) + QStringLiteral("px")},
        {"@titleWeight", QString::number(t.titleWeight)},
        {"@window", cssColor(t.windowBackground)},
        {"@surface", cssColor(t.surface)},
        {"@border", cssColor(t.border)},
        {"@hover", cssColor(withAlpha(t.border, 0.5))},
        {"@primaryHover", cssColor(t.primary.lighter(112))},
        {"@primaryDisabled", cssColor(withAlpha(t.primary, 0.5))},
        {"@primary", cssColor(t.primary)},
        {"@onPrimary", cssColor(t.onPrimary)},
        {"@tooltipText", cssColor(t.tooltipText)},
        {"@tooltip", cssColor(t.tooltipBackground)},
        {"@text", cssColor(t.text)},
        {"@secondary", cssColor(t.textSecondary)},
        {"@muted", cssColor(t.textMuted)},
        {"@warning", cssColor(t.warning)},
    };
    // Every occurrence of a name is replaced. The values hold no @, so a later pass cannot alter
    // what an earlier one put in.
    for (const auto& [name, value] : values)
        css.replace(QLatin1String(name), value);
    // A name used in the template without a pair in the table would still be in this text, so a
    // new one needs both.
    return css;
}

} // namespace corvena
