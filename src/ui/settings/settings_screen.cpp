/*
 * Builds the page as one scrolling column: a header, the account card, the voice and image source
 * cards, and the provider catalogue. The voice card edits settings taken from the shell and the
 * catalogue is drawn from those same settings, so an edit in the card leads to new catalogue rows.
 * The path also runs the other way: Add key on a row switches the voice card to a source, which
 * counts as an edit and rebuilds the rows.
 */
#include "settings_screen.h"

#include "app/shell_state.h"
#include "images/media_settings.h"
#include "paint/app_theme.h"
#include "platform/platform_profile.h"
#include "settings/settings_catalogue.h"
#include "ui/accounts/account_card.h"
#include "ui/settings/capability_section.h"
#include "ui/settings/source_card.h"
#include "ui/settings/voice_server_field.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme_fonts.h"
#include "ui/widgets/scroll_column.h"
#include "ui/widgets/status_dot.h"
#include "voice/voice_settings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvena {

SettingsScreen::SettingsScreen(ShellState& shell, ViewContext context, QWidget* parent)
    : QWidget(parent)
    , m_shell(shell)
    , m_context(context) {
    const AppTheme& theme = context.theme;
    setObjectName(QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new ScrollColumn(760, QMargins(32, 28, 32, 36), this);
    layout->addWidget(scroll);
    QVBoxLayout* column = scroll->column();
    column->setSpacing(16);
    column->addWidget(buildHeader());

    m_account = new AccountCard(theme, shell.session(), scroll->body());
    column->addWidget(m_account);
    connect(&shell, &ShellState::sessionChanged, this,
            [this] { m_account->setSession(m_shell.session()); });

    m_voice = new SourceCard(
        theme, SourceCardFlow::of(shell.voiceSettings()),
        SourceCard::Look{
            .icon = QStringLiteral("record_voice_over"),
            .iconColor = theme.primary,
            .title = QStringLiteral("Narration voice"),
            .note = QStringLiteral("Which engine speaks the narration. The system voice is free "
                                   "and runs offline on every platform."),
            .noKeyText = QStringLiteral("No setup needed — free & offline."),
        },
        scroll->body());
    m_voice->setObjectName(QStringLiteral("voiceCard"));
    // The id has to equal the id of a source in the card's flow, as the panel shows only while the
    // two match.
    m_voice->addPanel(QStringLiteral("local"),
                      new VoiceServerField(theme, shell.voiceSettings(), m_voice));
    column->addWidget(m_voice);
    // No noKeyText is given, so this card shows no line for a source without a key. Its edits
    // leave the catalogue alone, which is built from the platform and the voice settings.
    m_media = new SourceCard(
        theme, SourceCardFlow::of(shell.media()),
        SourceCard::Look{
            .icon = QStringLiteral("image"),
            .iconColor = theme.secondary,
            .title = QStringLiteral("Background images"),
            .note = QStringLiteral("Where each scene’s background image comes from."),
        },
        scroll->body());
    m_media->setObjectName(QStringLiteral("mediaCard"));
    column->addWidget(m_media);

    // The sections get a container of their own, so a rebuild can empty its whole layout without
    // touching the cards or the outer stretch.
    m_catalogue = new QWidget(scroll->body());
    m_catalogue->setObjectName(QStringLiteral("catalogue"));
    auto* catalogue = new QVBoxLayout(m_catalogue);
    catalogue->setContentsMargins(0, 0, 0, 0);
    catalogue->setSpacing(16);
    column->addWidget(m_catalogue);
    column->addStretch();
    // The ElevenLabs row follows the key typed into the voice card.
    connect(m_voice, &SourceCard::keyEdited, this, &SettingsScreen::rebuildCatalogue);
    // The signal reports later edits only, so the first rows have to be made here.
    rebuildCatalogue();
}

QWidget* SettingsScreen::buildHeader() {
    const AppTheme& theme = m_context.theme;
    auto* header = new QWidget();
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 4);
    row->setSpacing(10);
    auto* back = new QToolButton(header);
    m_back = back;
    back->setObjectName(QStringLiteral("back"));
    back->setProperty("variant", QStringLiteral("icon"));
    back->setIcon(Icons::icon(QStringLiteral("arrow_back"), theme.text, 22));
    back->setIconSize(QSize(22, 22));
    back->setToolTip(QStringLiteral("Back"));
    back->setAccessibleName(QStringLiteral("Back"));
    back->setCursor(Qt::PointingHandCursor);
    connect(back, &QToolButton::clicked, this, [this] { m_shell.go(AppView::home); });
    row->addWidget(back);
    auto* title = new QLabel(QStringLiteral("Providers"), header);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(uiFont(theme, 22, QFont::Bold));
    row->addWidget(title);
    row->addStretch();
    const QFont legend = uiFont(theme, theme.smallFontSize);
    row->addWidget(new StatusDot(QStringLiteral("Configured"), theme.success, legend, header));
    row->addSpacing(8);
    row->addWidget(new StatusDot(QStringLiteral("Local"), theme.primary, legend, header));
    return header;
}

// Replaces the sections instead of updating them: with three groups on show, the next call takes
// out those three and adds new ones from the current settings.
void SettingsScreen::rebuildCatalogue() {
    QLayout* column = m_catalogue->layout();
    // Taking index 0 moves the rest down, and takeAt() returns null on an empty layout, which ends
    // the loop.
    while (QLayoutItem* item = column->takeAt(0)) {
        // Deferred because a section may be the sender: its addKey runs chooseForKey() on the
        // voice card, which emits keyEdited and lands here while the section's signal is still on
        // the stack.
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        // takeAt() passes the item to the caller, and deleting it does not delete its widget.
        delete item;
    }
    const QList<CapabilityGroup> groups =
        groupByCapability(settingsCatalogue(PlatformProfile::host(), m_shell.voiceSettings()));
    for (const CapabilityGroup& group : groups) {
        auto* section = new CapabilitySection(m_context.theme, group, m_catalogue);
        // The provider name in the signal is not used: Add key leads to the elevenlabs source
        // whichever row sent it.
        connect(section, &CapabilitySection::addKey, this,
                [this] { m_voice->chooseForKey(QStringLiteral("elevenlabs")); });
        column->addWidget(section);
    }
}

void SettingsScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The page's first control, Back, has the focus once the switch that shows the page has
    // settled, so the keyboard starts on the page and not on the window (and not on Sign out).
    QTimer::singleShot(0, this, [this] {
        // The page may have been hidden again before the timer fires.
        if (isVisible() && m_back->isVisible())
            m_back->setFocus(Qt::OtherFocusReason);
    });
}

} // namespace corvena
