#pragma once

#include "paint/app_theme.h"
#include "platform/platform_profile.h"

#include <QPointer>
#include <QWidget>

namespace corvena {

class AgentService;
class CapabilityBar;
class Inspector;
class LeftRail;
class MediaSettings;
class PlaybackTicker;
class PreviewStage;
class ProviderManager;
class SceneImageCache;
class SceneVideoFrames;
class SidePanel;
class Studio;
class Timeline;
class TopBar;

// The studio assembled from its panels: top bar; rail, side panel, preview and inspector;
// timeline; capability strip. Every panel is refreshed from the studio after each change, and
// each input is one call on the studio.
class StudioView : public QWidget {
    Q_OBJECT

public:
    struct Services {
        ProviderManager& provider;
        MediaSettings& media;
        AgentService& agent;
    };

    StudioView(Studio& studio, Services services, const AppTheme& theme,
               PlatformProfile profile = PlatformProfile::host(), QWidget* parent = nullptr);
    ~StudioView() override;

    void refresh();

    TopBar* topBar() const { return m_topBar; }
    LeftRail* rail() const { return m_rail; }
    SidePanel* sidePanel() const { return m_sidePanel; }
    PreviewStage* preview() const { return m_preview; }
    Inspector* inspector() const { return m_inspector; }
    Timeline* timeline() const { return m_timeline; }
    PlaybackTicker* ticker() const { return m_ticker; }

Q_SIGNALS:
    void home();
    void settings();
    // The project chip's actions that reach past the studio: the page answers them.
    void renameProject();
    void duplicateProject();
    void deleteProject();
    void playRender(int index);
    void revealRender(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void wire();
    void installShortcuts();
    bool textFieldFocused() const;
    bool valueControlFocused() const;
    // Delete on the keyboard asks first; the inspector's button deletes at once (undo restores).
    // Sends a key a window shortcut took to the focused control (a slider's arrows).
    void forwardKey(const QKeySequence& sequence);
    void confirmDelete();
    void orderTabs();

    Studio& m_studio;
    Services m_services;
    const AppTheme& m_theme;
    PlatformProfile m_profile;
    SceneImageCache* m_images;
    SceneVideoFrames* m_videos;
    PlaybackTicker* m_ticker;
    TopBar* m_topBar;
    LeftRail* m_rail;
    SidePanel* m_sidePanel;
    PreviewStage* m_preview;
    Inspector* m_inspector;
    Timeline* m_timeline;
    CapabilityBar* m_capabilities;
    // The lazily made controls the tab order was last set for.
    bool m_tabsOrdered = false;
    QPointer<QWidget> m_orderedBody;
    QPointer<QWidget> m_orderedChart;
};

} // namespace corvena
