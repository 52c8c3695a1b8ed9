/*
 * Shows the state of the agent and the media provider as two labelled dots, read afresh from the
 * provider manager at each paint. No state is copied here: the manager's changed signal leads to
 * refresh, which renews the tooltip and schedules the repaint, and a click only emits startMedia
 * for the owner to act on.
 */
#include "service_status.h"

#include "tools/provider_manager.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace corvena {

namespace {

constexpr int dot = 8;
constexpr int dotGap = 6;
constexpr int entryGap = 14;

QFont labelFont(const AppTheme& theme) {
    return theme.monoFont(12);
}

} // namespace

ServiceStatus::ServiceStatus(ProviderManager& provider, const AppTheme& theme, QWidget* parent)
    : QWidget(parent)
    , m_provider(provider)
    , m_theme(theme) {
    setObjectName(QStringLiteral("serviceStatus"));
    setCursor(Qt::PointingHandCursor);
    connect(&m_provider, &ProviderManager::changed, this, &ServiceStatus::refresh);
    // Fills in the tooltip once, as the first changed signal may come much later.
    refresh();
}

QColor ServiceStatus::agentColour() const {
    return m_provider.agentUp() ? m_theme.green : m_theme.amber;
}

QColor ServiceStatus::mediaColour() const {
    // Amber stands for every phase other than up, so a phase added later shows as amber too.
    return m_provider.mediaPhase() == MediaPhase::up ? m_theme.green : m_theme.amber;
}

QString ServiceStatus::tooltipText() const {
    const bool mediaUp = m_provider.mediaPhase() == MediaPhase::up;
    return QStringLiteral("Agent: %1 · Media: %2%3")
        .arg(m_provider.agentUp() ? QStringLiteral("online") : QStringLiteral("offline"),
             mediaUp ? QStringLiteral("online") : QStringLiteral("offline"),
             mediaUp ? QString() : QStringLiteral(" — click to start"));
}

void ServiceStatus::refresh() {
    setToolTip(tooltipText());
    update();
}

QSize ServiceStatus::sizeHint() const {
    const QFontMetrics metrics(labelFont(m_theme));
    // Must match the steps in paintEvent: two dots with their gaps (28), both labels, one gap
    // between the entries (14) and a margin of 8 at each end (16).
    const int width = 2 * (dot + dotGap) + metrics.horizontalAdvance(QStringLiteral("agent")) +
                      metrics.horizontalAdvance(QStringLiteral("media")) + entryGap + 16;
    return {width, 28};
}

void ServiceStatus::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(labelFont(m_theme));
    const QFontMetrics metrics(painter.font());
    int x = 8;
    const int middle = height() / 2;
    const std::pair<QString, QColor> entries[] = {{QStringLiteral("agent"), agentColour()},
                                                  {QStringLiteral("media"), mediaColour()}};
    for (const auto& [label, colour] : entries) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(QRectF(x, middle - dot / 2.0, dot, dot));
        x += dot + dotGap;
        painter.setPen(m_theme.textSecondary);
        const int width = metrics.horizontalAdvance(label);
        painter.drawText(QRect(x, 0, width, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
        // With a label 40 wide the first dot is at 8, its text at 22 and the second dot at 76.
        x += width + entryGap;
    }
}

void ServiceStatus::mouseReleaseEvent(QMouseEvent* event) {
    // The widget that took the press also gets the release, even outside its edges, so dragging
    // off before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT startMedia();
}

} // namespace corvena
