/*
 * Builds one card for each capability and places the cards by hand instead of through a layout.
 * cardSize is the single source of the geometry: heightForWidth uses it to tell the parent layout
 * how high the grid must be, and resizeEvent uses it to set the cards' positions. The two must
 * keep the same formula, or the last row would be cut off or leave a gap.
 */
#include "capability_grid.h"

#include "paint/app_theme.h"
#include "ui/theme/style_sheet.h"
#include "ui/theme/theme_fonts.h"
#include "ui/widgets/card.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/icon_glyph.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvena {

namespace {

// The object name carries the capability's name, so each card can be found by it. State text and
// colour both come from isReady(), which keeps them in step.
QWidget* capabilityCard(const AppTheme& theme, const Capability& row, QWidget* parent) {
    auto* card = new Card(theme, parent);
    card->setObjectName(QStringLiteral("capability_") + row.name);
    card->setContentsMargins(14, 12, 14, 12);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* top = new QHBoxLayout();
    top->setSpacing(6);
    auto* name = new QLabel(row.name, card);
    name->setObjectName(QStringLiteral("name"));
    name->setFont(uiFont(theme, theme.bodyFontSize, theme.titleWeight));
    top->addWidget(name);
    if (row.onDevice) {
        auto* device = new IconGlyph(QStringLiteral("computer"), theme.textSecondary, 14, card);
        device->setObjectName(QStringLiteral("onDevice"));
        top->addWidget(device);
    }
    top->addStretch();
    column->addLayout(top);
    auto* state =
        new QLabel(row.isReady() ? QStringLiteral("Ready") : QStringLiteral("Roadmap"), card);
    state->setObjectName(QStringLiteral("state"));
    state->setFont(monoFont(theme, theme.smallFontSize));
    state->setStyleSheet(QStringLiteral("color: %1;")
                             .arg(cssColor(row.isReady() ? theme.success : theme.textMuted)));
    column->addWidget(state);
    // Takes up the spare height, so the description sits at the bottom of the card.
    column->addStretch();
    auto* description = new ElidedLabel(row.description, card);
    description->setObjectName(QStringLiteral("description"));
    description->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(theme.textSecondary)));
    description->setFont(uiFont(theme, theme.smallFontSize));
    column->addWidget(description);
    return card;
}

} // namespace

CapabilityGrid::CapabilityGrid(const AppTheme& theme, const QList<Capability>& rows,
                               QWidget* parent)
    : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // A parent layout asks for heightForWidth only if the size policy says so.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    for (const Capability& row : rows)
        m_cards.append(capabilityCard(theme, row, this));
}

// Three columns have two gaps: at width 796 a card is (796 - 24) / 3 = 257.33 wide and 98.97 high.
QSizeF CapabilityGrid::cardSize(int width) const {
    const double cardWidth = (width - spacing * (columns - 1)) / double(columns);
    return {cardWidth, cardWidth / aspect};
}

int CapabilityGrid::heightForWidth(int width) const {
    // Rounds up to whole rows: 7 cards give (7 + 2) / 3 = 3, and 6 give 2.
    const int rows = (static_cast<int>(m_cards.size()) + columns - 1) / columns;
    // An empty grid would otherwise come out at -12, from minus one gap.
    if (rows == 0)
        return 0;
    // Three rows at width 796 make 296.92 plus 24 for the gaps, rounded to 321.
    return qRound(rows * cardSize(width).height() + (rows - 1) * spacing);
}

QSize CapabilityGrid::sizeHint() const {
    return {796, heightForWidth(796)};
}

void CapabilityGrid::resizeEvent(QResizeEvent*) {
    const QSizeF card = cardSize(width());
    for (qsizetype i = 0; i < m_cards.size(); ++i) {
        const int row = static_cast<int>(i) / columns;
        const int column = static_cast<int>(i) % columns;
        // Cards fill row by row, so index 4 lands in row 1, column 1. Rounding comes last, so
        // errors do not add up: at width 796 the columns start at 0, 269 and 539.
        m_cards[i]->setGeometry(QRectF(column * (card.width() + spacing),
                                       row * (card.height() + spacing), card.width(), card.height())
                                    .toRect());
    }
}

} // namespace corvena
