/*
 * Draws one project as a clickable card and reports clicks as signals. The constructor picks the
 * icon, its colour and the presence of a play button by whether the project has a render; after
 * that the row keeps only the theme and a hover flag. The enter and leave events flip that flag
 * and ask for a repaint, and paintEvent() turns it into the card's fill.
 */
#include "project_row.h"

#include "paint/app_theme.h"
#include "ui/theme/icons.h"
#include "ui/theme/style_sheet.h"
#include "ui/theme/theme_fonts.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/icon_glyph.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvena {

namespace {

// The square behind the row's icon.
class IconTile : public QWidget {
public:
    IconTile(const AppTheme& theme, const QString& icon, const QColor& color, QWidget* parent)
        : QWidget(parent)
        , m_theme(theme)
        , m_color(color) {
        setFixedSize(40, 40);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* glyph = new IconGlyph(icon, color, 20, this);
        glyph->setObjectName(QStringLiteral("icon"));
        layout->addWidget(glyph, 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The tile takes the glyph's own colour at the theme's tint opacity, so only the
        // background is faint.
        QColor fill = m_color;
        fill.setAlphaF(m_theme.tintOpacity);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(rect(), m_theme.controlRadius, m_theme.controlRadius);
    }

private:
    // Held by reference, as in ProjectRow: the theme must outlive the widgets that paint with it.
    const AppTheme& m_theme;
    QColor m_color;
};

} // namespace

ProjectRow::ProjectRow(const AppTheme& theme, const StudioProject& project, const QString& detail,
                       QWidget* parent)
    : QWidget(parent)
    , m_theme(theme) {
    setObjectName(QStringLiteral("project_") + project.id);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    const bool rendered = project.hasRender();
    row->addWidget(new IconTile(theme, rendered ? QStringLiteral("movie") : QStringLiteral("note"),
                                rendered ? theme.primary : theme.secondary, this));
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* name = new ElidedLabel(project.name, this);
    name->setObjectName(QStringLiteral("name"));
    name->setFont(uiFont(theme, theme.bodyFontSize, theme.titleWeight));
    texts->addWidget(name);
    auto* line = new QLabel(detail, this);
    line->setObjectName(QStringLiteral("detail"));
    line->setFont(monoFont(theme, theme.smallFontSize));
    line->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(theme.textSecondary)));
    texts->addWidget(line);
    row->addLayout(texts, 1);
    // Without a render there is no button, so such a row does not emit playRender().
    if (rendered) {
        auto* play = new QToolButton(this);
        play->setObjectName(QStringLiteral("playRender"));
        play->setProperty("variant", QStringLiteral("icon"));
        play->setIcon(Icons::icon(QStringLiteral("play_circle"), theme.primary, 22));
        play->setIconSize(QSize(22, 22));
        play->setToolTip(QStringLiteral("Play render"));
        connect(play, &QToolButton::clicked, this, &ProjectRow::playRender);
        row->addWidget(play);
    }
    auto* chevron = new IconGlyph(QStringLiteral("chevron_right"), theme.textMuted, 20, this);
    chevron->setObjectName(QStringLiteral("chevron"));
    row->addWidget(chevron);
}

// Opens on release, and only if the pointer is still inside, so dragging off the row calls the
// click off. Plain labels pass mouse events up to the row, whereas the play button handles its
// own, so playing a render does not also open the project.
void ProjectRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT opened();
}

void ProjectRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_theme.border, 1));
    painter.setBrush(m_hovered ? m_theme.surface.lighter(115) : m_theme.surface);
    // The 1-pixel outline is centred on its path, so the rectangle is pulled in by half a pixel.
    // For a row 400 wide the path runs from 0.5 to 399.5, and the line fills exactly the first and
    // the last pixel.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_theme.cardRadius,
                            m_theme.cardRadius);
}

void ProjectRow::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void ProjectRow::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

} // namespace corvena
