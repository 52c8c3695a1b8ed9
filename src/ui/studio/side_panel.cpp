/*
 * Fills the studio's side panel: a fixed header with a dot, a title and a collapse button, and
 * below it one body for the tool chosen in the rail. setRailIndex drives it: it discards the old
 * body, recolours the dot, sets the title and builds the agent chat, the music panel or an
 * AssetGallery. A gallery is a static notice whose texts are looked up by the tool's name. Bodies
 * are built anew at each change, so whatever must outlast a switch has to live outside them, as
 * the conversation does in the studio.
 */
#include "side_panel.h"

#include "agent_chat.h"
#include "left_rail.h"
#include "music_panel.h"
#include "platform/platform_profile.h"
#include "studio/studio.h"
#include "studio_controls.h"
#include "ui/widgets/icon_glyph.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvena {

namespace {

class HeaderDot : public QWidget {
public:
    explicit HeaderDot(QWidget* parent)
        : QWidget(parent) {
        setFixedSize(8, 8);
    }
    // A plain field: setting it does not repaint, so whoever changes it must call update() as
    // well.
    QColor colour;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(rect());
    }
};

} // namespace

// Builds the header alone. There is no body, and so no chat(), until setRailIndex is called.
SidePanel::SidePanel(Studio& studio, AgentService& agent, const PlatformProfile& profile,
                     const AppTheme& theme, QWidget* parent)
    : QWidget(parent)
    , m_studio(studio)
    , m_agent(agent)
    , m_profile(profile)
    , m_theme(theme) {
    setObjectName(QStringLiteral("sidePanel"));
    // A subclass of QWidget does not paint a style sheet's background by itself; this attribute
    // makes it do so.
    setAttribute(Qt::WA_StyledBackground);
    setFixedWidth(panelWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("panelHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    header->setFixedHeight(40);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(14, 0, 6, 0);
    headerLayout->setSpacing(8);
    // setRailIndex casts m_dot back to HeaderDot without a check, so it must stay this type.
    m_dot = new HeaderDot(header);
    headerLayout->addWidget(m_dot);
    m_title = new QLabel(header);
    m_title->setObjectName(QStringLiteral("panelTitle"));
    QFont titleFont = theme.font(12, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.8);
    m_title->setFont(titleFont);
    headerLayout->addWidget(m_title);
    headerLayout->addStretch(1);
    m_collapse = makeIconButton(QStringLiteral("chevron_left"), QStringLiteral("Collapse panel"),
                                theme.textSecondary, 20, header);
    m_collapse->setObjectName(QStringLiteral("collapseButton"));
    connect(m_collapse, &QToolButton::clicked, this, &SidePanel::collapse);
    headerLayout->addWidget(m_collapse);
    layout->addWidget(header);
}

// These names are also the keys that AssetGallery::card compares with, so a changed name has to
// change there too. An index without a case of its own gives "Agent".
QString SidePanel::toolName(int railIndex) {
    switch (railIndex) {
    case 0:
        return QStringLiteral("Images");
    case 1:
        return QStringLiteral("Clips");
    case 2:
        return QStringLiteral("Voice");
    case 3:
        return QStringLiteral("Music");
    default:
        return QStringLiteral("Agent");
    }
}

// The text as shown, in capitals: "MUSIC", not "Music".
QString SidePanel::title() const {
    return m_title->text();
}

// Null when another tool's body is shown or there is none, so callers have to check.
AgentChat* SidePanel::chat() const {
    return qobject_cast<AgentChat*>(m_body.data());
}

// Deletion waits for the event loop, which lets a body survive a signal of its own that leads
// here. Hiding it at once keeps it out of sight and out of the layout meanwhile. The index of -1
// matches no tool, so the next setRailIndex builds a body.
void SidePanel::release() {
    if (m_body) {
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = nullptr;
    m_railIndex = -1;
}

void SidePanel::setRailIndex(int railIndex) {
    // The same tool again keeps its body and what was typed in it; the second test still lets a
    // missing body be rebuilt.
    if (railIndex == m_railIndex && m_body)
        return;
    // Has to come before the index is stored, because release() resets it to -1.
    release();
    m_railIndex = railIndex;
    const bool agentChat = railIndex == LeftRail::agentIndex;
    static_cast<HeaderDot*>(m_dot)->colour = agentChat ? m_theme.violet : m_theme.cyan;
    m_dot->update();
    // The capitals are for the label alone. The gallery below gets the name as written, since
    // card() compares it with case.
    m_title->setText(toolName(railIndex).toUpper());
    if (agentChat) {
        auto* chat = new AgentChat(m_studio.conversation(), m_agent, m_theme, this);
        // The chat only reports what the user wants; the studio carries it out. The connections
        // end with the chat when release() deletes it.
        connect(chat, &AgentChat::applyProposal, this, [this] { m_studio.applyProposal(); });
        connect(chat, &AgentChat::undo, this, [this] { m_studio.undoEdit(); });
        m_body = chat;
    } else if (railIndex == musicIndex)
        m_body = new MusicPanel(m_studio, m_theme, this);
    else
        m_body = new AssetGallery(toolName(railIndex), m_profile, m_theme, this);
    layout()->addWidget(m_body);
    // A child added to a parent that is already visible starts hidden, so it has to be shown
    // explicitly.
    m_body->show();
}

// Picks the icon, title and text by tool name. The voice text comes from the platform profile, the
// others are fixed.
AssetGallery::Card AssetGallery::card(const QString& tool, const PlatformProfile& profile) {
    if (tool == QLatin1String("Voice"))
        return {QStringLiteral("graphic_eq"), QStringLiteral("Narration is generated per scene"),
                profile.voiceGalleryBody()};
    if (tool == QLatin1String("Images"))
        return {
            QStringLiteral("image"), QStringLiteral("On-device image generation is on the roadmap"),
            QStringLiteral("Today the studio composes designed motion cards locally. Connecting "
                           "a local or cloud image model is a planned upgrade.")};
    if (tool == QLatin1String("Clips"))
        return {QStringLiteral("movie"), QStringLiteral("Video clips are on the roadmap"),
                QStringLiteral("The render composites designed scenes with transitions today. "
                               "Generated B-roll is a planned upgrade.")};
    // The music card is also the answer for any name not matched above.
    return {QStringLiteral("music_note"), QStringLiteral("Music is on the roadmap"),
            QStringLiteral("Renders carry your narration today. A local/licensed music track is a "
                           "planned upgrade.")};
}

AssetGallery::AssetGallery(const QString& tool, const PlatformProfile& profile,
                           const AppTheme& theme, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("assetGallery"));
    const Card content = card(tool, profile);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(10);
    // This stretch and the one at the end share the spare height, which keeps the notice in the
    // vertical middle.
    layout->addStretch(1);
    layout->addWidget(new IconGlyph(content.icon, theme.textMuted, 30, this), 0, Qt::AlignHCenter);
    auto* title = new QLabel(content.title, this);
    title->setObjectName(QStringLiteral("galleryTitle"));
    title->setFont(theme.font(13, QFont::DemiBold));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    layout->addWidget(title);
    auto* body = new QLabel(this);
    body->setObjectName(QStringLiteral("galleryBody"));
    body->setTextFormat(Qt::RichText);
    // Rich text is used for the line height. The body is escaped first, so a "<" or "&" in it
    // shows as that character instead of being read as markup.
    body->setText(QStringLiteral("<div align=\"center\" style=\"line-height:140%\">%1</div>")
                      .arg(content.body.toHtmlEscaped()));
    // Gives assistive tools the plain sentence, without the div around it.
    body->setAccessibleName(content.body);
    body->setFont(theme.font(11.5));
    body->setStyleSheet(QStringLiteral("color: %1;").arg(theme.textSecondary.name()));
    body->setAlignment(Qt::AlignCenter);
    body->setWordWrap(true);
    layout->addWidget(body);
    layout->addStretch(1);
}

} // namespace corvena
