#pragma once

#include "accounts/auth_gate.h"
#include "app_view.h"
#include "models/scene.h"
#include "models/studio_project.h"
#include "studio/studio.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace corvena {

class AgentService;
class Clock;
class CommandRunner;
class MediaSettings;
class Preferences;
class ProjectSaver;
class ProjectStore;
class ProviderManager;
class RenderClient;
class Renderer;
class SecretBox;
class TtsClient;
class UpdateChecker;
class VoiceSettings;

// What the shell is given: the long-lived services of start-up and the stores it builds on.
struct ShellInputs {
    const Clock& clock;
    Preferences& preferences;
    SecretBox& secrets;
    CommandRunner& runner;
    AgentService& agent;
    TtsClient& tts;
    ProviderManager& provider;
    // The native renderer the program offers (it paints with QtGui, outside the core); none:
    // the studio renders with FFmpeg or the composer.
    Renderer* native = nullptr;
};

// The signed-in shell without its widgets: which view is shown, the project the studio opens
// with, and the services the shell creates on first use and keeps for its life.
class ShellState : public QObject {
    Q_OBJECT

public:
    ShellState(ShellInputs inputs, std::unique_ptr<UpdateChecker> updateChecker,
               AccountSession session = {});
    ~ShellState() override;

    AppView view() const { return m_view; }
    const QList<Scene>& scenes() const { return m_scenes; }
    const QString& projectId() const { return m_projectId; }
    const QString& projectName() const { return m_projectName; }
    int stage() const { return m_stage; }
    const QString& voice() const { return m_voice; }
    const QString& runtime() const { return m_runtime; }
    const std::optional<QString>& brief() const { return m_brief; }
    // A brief was given but no plan came back: the studio opens on the sample plan and says so.
    bool planFailed() const { return m_planFailed; }
    // A reopened project's kept renders, handed to the studio so its first save keeps them.
    const QList<KeptRender>& renders() const { return m_renders; }
    // A reopened project's own conversation.
    const QList<ChatMessage>& chat() const { return m_chat; }

    // A new project from a plan (the sample plan when none) and a brief; opens the studio.
    void startProject(std::optional<QList<Scene>> scenes, std::optional<QString> brief);
    // A stored project (the sample plan when it has no scenes); opens the studio.
    void reopenProject(const StudioProject& project);
    void go(AppView view);

    AgentService& agent() { return m_inputs.agent; }
    TtsClient& tts() { return m_inputs.tts; }
    ProviderManager& provider() { return m_inputs.provider; }
    UpdateChecker& updateChecker() { return *m_updateChecker; }
    const Clock& clock() const { return m_inputs.clock; }
    // The signed-in account and its operations, for the settings view's account card.
    const AccountSession& session() const { return m_session; }
    // The gate rebuilds the session on every change, so the shell always holds the latest account.
    void setSession(AccountSession session);

    // Made on first use and kept for the life of the shell. voiceSettings is the shell's own,
    // separate from the one inside the narration client.
    ProjectStore& projects();
    // Writes the studio's project off the GUI thread; outlives each studio, so a write started
    // at closing ends after the view has gone.
    ProjectSaver& projectSaver();
    MediaSettings& media();
    VoiceSettings& voiceSettings();
    RenderClient& render();

    // The studio's inputs for the current project.
    Studio::Inputs studioInputs(StudioHost& host);

Q_SIGNALS:
    // The view or the current project changed: the shown view is rebuilt.
    void changed();
    // Only the account session changed (e.g. a consent change): views keep their state.
    void sessionChanged();

private:
    ShellInputs m_inputs;
    std::unique_ptr<UpdateChecker> m_updateChecker;
    AccountSession m_session;
    std::unique_ptr<ProjectStore> m_projects;
    std::unique_ptr<ProjectSaver> m_projectSaver; // after the store: destroyed (and flushed) first
    std::unique_ptr<MediaSettings> m_media;
    std::unique_ptr<VoiceSettings> m_voiceSettings;
    std::unique_ptr<RenderClient> m_render;

    AppView m_view = AppView::home;
    QList<Scene> m_scenes;
    QString m_projectId = QStringLiteral("sample");
    QString m_projectName = QStringLiteral("Untitled video");
    int m_stage = 2;
    QString m_voice = QStringLiteral("Samantha");
    QString m_runtime = QStringLiteral("ffmpeg");
    std::optional<QString> m_brief;
    bool m_planFailed = false;
    QString m_format = QStringLiteral("16:9");
    QString m_captions = QStringLiteral("files");
    std::optional<MusicBed> m_music;
    QList<KeptRender> m_renders;
    QList<ChatMessage> m_chat;
    bool m_reopened = false;
};

} // namespace corvena
