#pragma once

#include "paint/app_theme.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QToolButton;

namespace corvena {

class AgentChat;
class AgentService;
class ConversationController;
class PlatformProfile;
class Studio;

// The column between the rail and the preview: the agent chat for the rail's agent button, the
// music panel for the music button, a fixed information card for the other tools.
class SidePanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int panelWidth = 300;
    static constexpr int musicIndex = 3;

    SidePanel(Studio& studio, AgentService& agent, const PlatformProfile& profile,
              const AppTheme& theme, QWidget* parent = nullptr);

    // Shows the body for the rail index; the chat is made afresh when it comes back.
    void setRailIndex(int railIndex);
    // Releases the body, as when the panel closes.
    void release();

    static QString toolName(int railIndex);
    QString title() const;
    AgentChat* chat() const;
    QWidget* body() const { return m_body; }
    QToolButton* collapseButton() const { return m_collapse; }

Q_SIGNALS:
    void collapse();

private:
    Studio& m_studio;
    AgentService& m_agent;
    const PlatformProfile& m_profile;
    const AppTheme& m_theme;
    QWidget* m_dot;
    QLabel* m_title;
    QToolButton* m_collapse;
    QPointer<QWidget> m_body;
    int m_railIndex = -1;
};

// A tool's card: an icon, a title and a body, centred.
class AssetGallery : public QWidget {
    Q_OBJECT

public:
    AssetGallery(const QString& tool, const PlatformProfile& profile, const AppTheme& theme,
                 QWidget* parent = nullptr);

    struct Card {
        QString icon;
        QString title;
        QString body;
    };
    static Card card(const QString& tool, const PlatformProfile& profile);
};

} // namespace corvena
