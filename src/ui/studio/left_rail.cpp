/*
 * Builds a column of five icon buttons and reports which one was clicked. A click only emits the
 * rail's selected signal; the highlight moves when the owner calls setRailIndex, which passes the
 * state to each button. The button then tells accessibility about the change and paints by its
 * flag.
 */
#include "left_rail.h"

#include "ui/theme/icons.h"
#include "ui/widgets/accessible_roles.h"

#include <QFrame>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace corvena {

// The theme is held by reference and read at paint time, so it must outlive the button; the accent
// is copied.
RailButton::RailButton(const QString& icon, const QString& tooltip, const QColor& accent,
                       const AppTheme& theme, QWidget* parent)
    : QAbstractButton(parent)
    , m_icon(icon)
    , m_accent(accent)
    , m_theme(theme) {
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    // One panel of the side is open at a time: a radio button that says which.
    AccessibleRoles::setRole(this, QAccessible::RadioButton);
    AccessibleRoles::setChosen(this, false);
    setFixedSize(40, 40);
    setCursor(Qt::PointingHandCursor);
}

void RailButton::setHighlighted(bool highlighted) {
    // setRailIndex calls this on each button, so those whose state stays the same stop here and
    // announce nothing.
    if (highlighted == m_highlighted)
        return;
    m_highlighted = highlighted;
    AccessibleRoles::setChosen(this, highlighted);
}

void RailButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The highlight wins over the hover, so the current button looks the same under the mouse.
    if (m_highlighted) {
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(box, AppTheme::withAlpha(m_accent, 0.16));
    } else if (underMouse()) {
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(box, AppTheme::withAlpha(m_theme.border, 0.5));
    }
    Icons::paint(painter, QRectF(10, 10, 20, 20), m_icon,
                 m_highlighted ? m_accent : m_theme.textMuted);
    if (hasFocus()) {
        painter.setPen(QPen(m_theme.primary, 1.5));
        // Half the 1.5 pen falls outside the path, so the 0.75 inset keeps the focus ring within
        // the 40 × 40 box.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 10, 10);
    }
}

LeftRail::LeftRail(const AppTheme& theme, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("leftRail"));
    // A plain QWidget subclass paints a style sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setFixedWidth(railWidth);
    setAccessibleName(QStringLiteral("Panels"));
    AccessibleRoles::setRole(this, QAccessible::Grouping);
    auto* layout = new QVBoxLayout(this);
    // The side margins of 8 leave 56 - 16 = 40 pixels, exactly a button's width.
    layout->setContentsMargins(8, 10, 8, 12);
    layout->setSpacing(6);
    // The position here is the index that selected() carries, so the last entry must stay at
    // agentIndex, 4.
    const struct {
        const char* icon;
        const char* tooltip;
        QColor accent;
    } entries[] = {
        {"image", "Images", theme.cyan},       {"movie", "Clips", theme.cyan},
        {"graphic_eq", "Voice", theme.cyan},   {"music_note", "Music", theme.cyan},
        {"forum", "Agent chat", theme.violet},
    };
    for (int i = 0; i < 5; ++i) {
        auto* button =
            new RailButton(QString::fromLatin1(entries[i].icon),
                           QString::fromLatin1(entries[i].tooltip), entries[i].accent, theme, this);
        connect(button, &QAbstractButton::clicked, this, [this, i] { Q_EMIT selected(i); });
        m_buttons << button;
        // The stretch pushes the divider and the agent button to the bottom, apart from the four
        // above.
        if (i == agentIndex) {
            layout->addStretch(1);
            auto* divider = new QFrame(this);
            divider->setObjectName(QStringLiteral("railDivider"));
            divider->setFixedHeight(1);
            layout->addWidget(divider);
        }
        layout->addWidget(button, 0, Qt::AlignHCenter);
    }
}

// An index outside 0 to 4, such as -1, leaves no button highlighted.
void LeftRail::setRailIndex(int index) {
    for (int i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setHighlighted(i == index);
}

} // namespace corvena
