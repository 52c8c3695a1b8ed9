/*
 * Shows the local engine's state as one row in a card and keeps no copy of that state. refresh
 * reads the pill colours from the ProviderManager and the visibility of Start from the HomeFlow. A
 * click on Start only calls the flow; the row changes when the manager next emits changed.
 */
#include "engine_status.h"

#include "home/home_flow.h"
#include "paint/app_theme.h"
#include "tools/provider_manager.h"
#include "ui/theme/theme_fonts.h"
#include "ui/widgets/card.h"
#include "ui/widgets/icon_glyph.h"
#include "ui/widgets/status_pill.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace corvena {

// The theme and the flow are kept by reference and read at each refresh, so both must outlive this
// widget.
EngineStatus::EngineStatus(const AppTheme& theme, HomeFlow& flow, QWidget* parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_flow(flow) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* box = new Card(theme, this);
    box->setContentsMargins(14, 10, 14, 10);
    outer->addWidget(box);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new IconGlyph(QStringLiteral("bolt"), theme.warning, 18, box));
    auto* label = new QLabel(QStringLiteral("Local engine"), box);
    label->setFont(uiFont(theme, theme.bodyFontSize, theme.titleWeight));
    row->addWidget(label);
    row->addSpacing(6);
    m_agent = new StatusPill(theme, QStringLiteral("Agent"), box);
    m_agent->setObjectName(QStringLiteral("agentPill"));
    row->addWidget(m_agent);
    m_media = new StatusPill(theme, QStringLiteral("Voice + Render"), box);
    m_media->setObjectName(QStringLiteral("mediaPill"));
    row->addWidget(m_media);
    // The stretch takes up the room when Start is hidden, so the pills stay where they are.
    row->addStretch();
    m_start = new QPushButton(QStringLiteral("Start"), box);
    m_start->setObjectName(QStringLiteral("startEngine"));
    m_start->setProperty("variant", QStringLiteral("text"));
    m_start->setCursor(Qt::PointingHandCursor);
    connect(m_start, &QPushButton::clicked, this, [this] { m_flow.startEngine(); });
    row->addWidget(m_start);

    connect(&flow.provider(), &ProviderManager::changed, this, &EngineStatus::refresh);
    // Without this call the pills and Start would not match the engine until the first signal.
    refresh();
}

void EngineStatus::refresh() {
    const ProviderManager& provider = m_flow.provider();
    m_agent->setColor(provider.agentUp() ? m_theme.success : m_theme.textMuted);
    // Only the up phase gets the success colour; any other phase looks the same as an agent that
    // is down.
    m_media->setColor(provider.mediaPhase() == MediaPhase::up ? m_theme.success
                                                              : m_theme.textMuted);
    // The flow decides whether Start is offered, but it is asked only here: a change in its answer
    // shows at the manager's next signal.
    m_start->setVisible(m_flow.offersStart());
}

} // namespace corvena
