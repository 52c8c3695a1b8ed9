/*
 * Builds the studio's bottom strip once from the capability list and the host profile's wording,
 * then changes only two things in it: the Music chip and the runtime label. The constructor lays
 * out an icon, a row of chips that scrolls sideways and the label, and keeps a pointer to the chip
 * named Music. setMusic turns the state of the music file into a status text and a dot colour for
 * that chip; setRuntime rewrites the label. The other chips keep the status they were built with.
 */
#include "capability_bar.h"

#include "models/capability.h"
#include "platform/platform_profile.h"
#include "ui/widgets/icon_glyph.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>

namespace corvena {

// One capability: a 6-pixel dot, "{name} · ready|roadmap", and a computer icon when it runs on
// the device. The description is its tooltip.
class CapabilityChip : public QWidget {
public:
    // The name is kept apart from the label so that setStatus can put the whole text together
    // again. A ready capability gets a green dot, one that is not ready a muted one.
    CapabilityChip(const Capability& capability, const QString& description, const AppTheme& theme,
                   QWidget* parent)
        : QWidget(parent)
        , m_name(capability.name)
        , m_colour(capability.isReady() ? theme.green : theme.textMuted) {
        setObjectName(QStringLiteral("capabilityChip"));
        setToolTip(description);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(10, 0, 0, 0); // room for the dot
        layout->setSpacing(4);
        m_text = new QLabel(
            capability.name + QStringLiteral(" · ") +
                (capability.isReady() ? QStringLiteral("ready") : QStringLiteral("roadmap")),
            this);
        m_text->setObjectName(QStringLiteral("capabilityText"));
        m_text->setFont(theme.monoFont(11));
        m_text->setStyleSheet(QStringLiteral("color: %1;").arg(theme.textSecondary.name()));
        layout->addWidget(m_text);
        if (capability.onDevice)
            layout->addWidget(new IconGlyph(QStringLiteral("computer"), theme.cyan, 12, this));
    }
    QColor dotColour() const { return m_colour; }
    // The label repaints itself when its text changes, but the dot is painted by the chip, so the
    // new colour needs update() to show.
    void setStatus(const QString& status, const QColor& colour) {
        m_text->setText(m_name + QStringLiteral(" · ") + status);
        m_colour = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_colour);
        // Centred on the height: in a chip 32 pixels high the dot runs from 16 - 3 = 13 to 19. It
        // ends at x = 6, inside the 10 pixels the layout leaves free on the left.
        painter.drawEllipse(QRectF(0, height() / 2.0 - 3, 6, 6));
    }

private:
    QString m_name;
    QLabel* m_text;
    QColor m_colour;
};

CapabilityBar::CapabilityBar(const PlatformProfile& profile, const AppTheme& theme, QWidget* parent)
    : QWidget(parent)
    , m_theme(theme) {
    setObjectName(QStringLiteral("capabilityBar"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(barHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 0, 14, 0);
    layout->setSpacing(10);
    layout->addWidget(new IconGlyph(QStringLiteral("dashboard"), theme.textMuted, 14, this));

    auto* scroll = new QScrollArea(this);
    scroll->setAccessibleName(QStringLiteral("Capabilities")); // scrolled by the arrow keys
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    // The row fills the viewport while there is room and scrolls sideways when the chips need
    // more.
    scroll->setWidgetResizable(true);
    auto* row = new QWidget(scroll);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    for (const Capability& capability : capabilities) {
        auto* chip = new CapabilityChip(capability, profile.catalogueText(capability.description),
                                        theme, row);
        // setMusic reaches its chip through this pointer. With no capability of that name it stays
        // null and setMusic does nothing.
        if (capability.name == QLatin1String("Music"))
            m_music = chip;
        rowLayout->addWidget(chip);
        rowLayout->addSpacing(14);
    }
    // Keeps the chips together on the left when the row is wider than they are.
    rowLayout->addStretch(1);
    scroll->setWidget(row);
    layout->addWidget(scroll, 1);

    // The drawn strip names the composer always; it names the runtime that will really render.
    m_runtime = new QLabel(QStringLiteral("runtime: ffmpeg"), this);
    m_runtime->setObjectName(QStringLiteral("runtimeLabel"));
    m_runtime->setFont(theme.monoFont(11));
    m_runtime->setStyleSheet(QStringLiteral("color: %1;").arg(theme.textMuted.name()));
    layout->addWidget(m_runtime);
}

// The order of the tests matters: no file comes first, and off comes before missing, so a file
// that is switched off and cannot be read shows "off" in the muted colour, not the amber warning.
void CapabilityBar::setMusic(const QString& fileName, bool missing, bool enabled) {
    if (!m_music)
        return;
    if (fileName.isEmpty())
        m_music->setStatus(QStringLiteral("none"), m_theme.textMuted);
    else if (!enabled) // kept on the project, left out of renders
        m_music->setStatus(QStringLiteral("off · ") + fileName, m_theme.textMuted);
    else if (missing)
        m_music->setStatus(QStringLiteral("missing · ") + fileName, m_theme.amber);
    else
        m_music->setStatus(QStringLiteral("ready · ") + fileName, m_theme.green);
}

// Replaces the whole text, "runtime: ffmpeg" from the constructor included, so the caller passes
// the bare name.
void CapabilityBar::setRuntime(const QString& runtime) {
    m_runtime->setText(QStringLiteral("runtime: ") + runtime);
}

} // namespace corvena
