/*
 * Makes icon buttons and captions in the theme's colours, and the stylesheet that StudioView sets
 * on itself. The two makers return a widget that belongs to the parent they are given, with no
 * signal connected, so the caller wires it. The stylesheet is a template whose @ names are
 * replaced with the theme's colours before it is returned. Nothing is kept between calls, so a
 * different theme takes a new sheet.
 */
#include "studio_controls.h"

#include "ui/theme/icons.h"

#include <QFontMetrics>

namespace corvena {

QToolButton* makeIconButton(const QString& icon, const QString& tooltip, const QColor& colour,
                            int pixels, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setProperty("variant", QStringLiteral("icon"));
    button->setIcon(Icons::icon(icon, colour, pixels));
    button->setIconSize(QSize(pixels, pixels));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip); // the only name an icon-only button has
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoRaise(true);
    return button;
}

QLabel* makeCaption(const QString& text, const AppTheme& theme, QWidget* parent) {
    auto* label = new QLabel(text.toUpper(), parent);
    label->setProperty("role", QStringLiteral("caption"));
    QFont font = theme.font(10, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    label->setFont(font);
    // name() gives the colour as #rrggbb, so any transparency in it is dropped.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(theme.textMuted.name()));
    return label;
}

QString studioStyleSheet(const AppTheme& t) {
    // Alpha is written on a scale of 0 to 255: an opacity of 0.12 gives 255 * 0.12 = 30.6, rounded
    // to 31, and 0.35 gives 89. The colour's own alpha is not used.
    auto rgba = [](const QColor& colour, qreal opacity) {
        return QStringLiteral("rgba(%1, %2, %3, %4)")
            .arg(colour.red())
            .arg(colour.green())
            .arg(colour.blue())
            .arg(qRound(255 * opacity));
    };
    // The chosen rule comes after the segment rule and both match on one attribute, so a chosen
    // segment gets @cyan text in place of @secondary. Qt matches such dynamic properties when it
    // polishes a widget, so code that changes one later has to have the style applied again.
    QString css = QStringLiteral(R"(
QWidget#topBar, QWidget#leftRail, QWidget#sidePanel, QWidget#inspector, QWidget#capabilityBar,
QWidget#timelineBox { background: @surface; }
QWidget#topBar { border-bottom: 1px solid @border; }
QWidget#leftRail { border-right: 1px solid @border; }
QWidget#sidePanel { border-right: 1px solid @border; }
QWidget#inspector { border-left: 1px solid @border; }
QWidget#capabilityBar { border-top: 1px solid @border; }
QWidget#timelineBox { border-top: 1px solid @border; }
QWidget#panelHeader, QWidget#chatStatusBar { border-bottom: 1px solid @border; }
QWidget#composer, QWidget#approvalGate { border-top: 1px solid @border; }
QWidget#previewStage { background: @stage; }
QWidget#projectChip { background: @stage; border: 1px solid @border; border-radius: 8px; }
QWidget#localChip { background: transparent; border: none; }
QFrame#railDivider { background: @border; border: none; }
QToolButton#playButton { background: @cyanTint; border: 1px solid transparent; border-radius: 20px;
    padding: 0; }
QToolButton#playButton:focus { border-color: @cyan; }
QToolButton#playButton:hover { background: @cyanEdge; }
QPushButton[segment="true"] { border-radius: 0; padding: 6px 8px; color: @secondary; }
QPushButton#segmentFast { border-top-left-radius: 8px; border-bottom-left-radius: 8px; }
QPushButton#segmentCinematic { border-left: none; }
QPushButton#segmentExact { border-top-right-radius: 8px; border-bottom-right-radius: 8px;
    border-left: none; }
QPushButton[chosen="true"] { background: @cyanTint; color: @cyan; border-color: @cyanEdge; }
QPushButton[segment="true"]:focus { border: 2px solid @text; }
QPlainTextEdit { background: @window; border: 1px solid @border; border-radius: 8px;
    padding: 4px 6px; selection-background-color: @cyan; }
QPlainTextEdit:focus { border-color: @cyan; }
QToolButton:disabled { background: transparent; }
)");
    // Order matters: @cyanTint and @cyanEdge come before @cyan, which is the start of both. With
    // @cyan first, @cyanTint would turn into something like #00ffffTint and the rule would be
    // lost.
    const std::pair<const char*, QString> values[] = {
        {"@surface", t.surface.name()},
        {"@border", t.border.name()},
        {"@stage", t.stageBackground.name()},
        {"@window", t.windowBackground.name()},
        {"@secondary", t.textSecondary.name()},
        {"@cyanTint", rgba(t.cyan, 0.12)},
        {"@cyanEdge", rgba(t.cyan, 0.35)},
        {"@cyan", t.cyan.name()},
        {"@text", t.text.name()},
    };
    for (const auto& [name, value] : values)
        css.replace(QLatin1String(name), value);
    return css;
}

} // namespace corvena
