/*
 * Lays out one provider group as a card, with a header that counts the ready providers and one row
 * for each entry. The widgets are built once, from the group given to the constructor, and nothing
 * here updates them later; a changed status is shown by building a new section. Status drives a
 * row twice, first as the dot's colour and label, then as the choice between a button and a check
 * mark. The one thing that leaves the section is addKey with the row's provider name.
 */
#include "capability_section.h"

#include "paint/app_theme.h"
#include "ui/theme/style_sheet.h"
#include "ui/theme/theme_fonts.h"
#include "ui/widgets/card.h"
#include "ui/widgets/icon_glyph.h"
#include "ui/widgets/status_dot.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvena {

namespace {

// There is no default case, so a compiler that checks enum switches can point out a status added
// later. Unavailable leaves the switch and takes the muted colour at the end, which also covers a
// value outside the enum.
QColor statusColor(const AppTheme& theme, ProviderStatus status) {
    switch (status) {
    case ProviderStatus::configured:
        return theme.success;
    case ProviderStatus::available:
        return theme.primary;
    case ProviderStatus::unavailable:
        break;
    }
    return theme.textMuted;
}

// Same shape as statusColor; a new status needs a case in both, or its dot reads "Not set up" in
// the muted colour.
QString statusLabel(ProviderStatus status) {
    switch (status) {
    case ProviderStatus::configured:
        return QStringLiteral("Configured");
    case ProviderStatus::available:
        return QStringLiteral("Available");
    case ProviderStatus::unavailable:
        break;
    }
    return QStringLiteral("Not set up");
}

} // namespace

CapabilitySection::CapabilitySection(const AppTheme& theme, const CapabilityGroup& group,
                                     QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("section_") + group.name);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new Card(theme, this);
    card->setContentsMargins(18, 14, 18, 8);
    outer->addWidget(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setSpacing(10);
    auto* name = new QLabel(group.name, card);
    name->setObjectName(QStringLiteral("name"));
    name->setFont(uiFont(theme, 15, theme.titleWeight));
    header->addWidget(name);
    // With 2 of 5 rows ready the label reads "2/5 ready" in the success colour; with none ready it
    // reads "0/5 ready" and is muted. One ready row is enough for the colour.
    const int ready = group.ready();
    auto* count = new QLabel(QStringLiteral("%1/%2 ready").arg(ready).arg(group.rows.size()), card);
    count->setObjectName(QStringLiteral("count"));
    count->setFont(monoFont(theme, theme.smallFontSize));
    count->setStyleSheet(
        QStringLiteral("color: %1;").arg(cssColor(ready > 0 ? theme.success : theme.textMuted)));
    header->addWidget(count);
    header->addStretch();
    column->addLayout(header);
    column->addSpacing(6);

    // The divider goes in before a row, not after it, so three rows get two lines and none trails
    // the last.
    bool first = true;
    for (const ProviderEntry& entry : group.rows) {
        if (!first) {
            auto* line = new QFrame(card);
            line->setFixedHeight(1);
            line->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(theme.border)));
            column->addWidget(line);
        }
        first = false;
        auto* row = new QWidget(card);
        row->setObjectName(QStringLiteral("row_") + entry.name);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 10, 0, 10);
        line->setSpacing(10);
        const bool cloud = entry.kind == ProviderKind::cloud;
        auto* icon = new IconGlyph(cloud ? QStringLiteral("cloud") : QStringLiteral("computer"),
                                   theme.textSecondary, 18, row);
        icon->setObjectName(QStringLiteral("kind"));
        line->addWidget(icon);
        auto* label = new QLabel(entry.name, row);
        label->setObjectName(QStringLiteral("name"));
        line->addWidget(label);
        auto* status = new StatusDot(statusLabel(entry.status), statusColor(theme, entry.status),
                                     uiFont(theme, theme.smallFontSize), row);
        status->setObjectName(QStringLiteral("status"));
        line->addWidget(status);
        line->addStretch();
        auto* detail = new QLabel(entry.detail, row);
        detail->setObjectName(QStringLiteral("detail"));
        detail->setFont(monoFont(theme, theme.smallFontSize));
        detail->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(theme.textMuted)));
        line->addWidget(detail);
        // Only an unavailable row gets a button. Configured and available rows both end in the
        // check mark, and only the dot tells them apart.
        if (entry.status == ProviderStatus::unavailable) {
            auto* action =
                new QPushButton(cloud ? QStringLiteral("Add key") : QStringLiteral("Install"), row);
            action->setObjectName(QStringLiteral("action"));
            action->setProperty("variant", QStringLiteral("outlined"));
            // The caption depends on the kind alone, while this decides whether the button works,
            // so an "Add key" button can be disabled too.
            if (rowHasAction(entry)) {
                // The lambda keeps its own copy of the name, since entry refers into the caller's
                // group, which need not exist any more when the button is clicked.
                const QString provider = entry.name;
                connect(action, &QPushButton::clicked, this,
                        [this, provider] { Q_EMIT addKey(provider); });
            } else {
                // Kept visible so the row reads as the catalogue says; no card serves it yet.
                action->setEnabled(false);
                action->setToolTip(QStringLiteral("Not available in this version"));
            }
            line->addWidget(action);
        } else {
            auto* check = new IconGlyph(QStringLiteral("check_circle"), theme.success, 18, row);
            check->setObjectName(QStringLiteral("check"));
            line->addWidget(check);
        }
        column->addWidget(row);
    }
}

} // namespace corvena
