#pragma once

#include "models/chat_message.h"
#include "models/kept_render.h"
#include "models/scene.h"
#include "playback.h"
#include "scene_history.h"
#include "studio/render_dialog_controller.h"
#include "studio_host.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvena {

class AgentService;
class Clock;
class ConversationController;
class MediaSettings;
class ProjectSaver;
class ProviderManager;
class RenderClient;
class TtsClient;
class VoiceChoiceNotices;

// The façade the studio's views use: the plan's history (SceneHistory) and playback (Playback)
// kept in step, the production stages, the project's saving, and the actions that reach outside
// (narration, images, the render hand-off, export). Work that completes after dispose() changes
// nothing.
class Studio : public QObject {
    Q_OBJECT

public:
    struct Inputs {
        AgentService& agent;
        TtsClient& tts;
        RenderClient& render;
        ProviderManager& provider;
        // Writes the project a moment after each edit, off the GUI thread.
        ProjectSaver& saver;
        MediaSettings& media;
        const Clock& clock;
        StudioHost& host;
        QString projectId;
        QString projectName;
        int stage = 2;
        QString voice;
        QString runtime;
        std::optional<QString> brief;
        QList<Scene> scenes;
        // A reopened project's kept renders, newest first, so that saving does not drop them.
        QList<KeptRender> renders;
        // Where finished renders are kept: a folder per project, a file per render.
        QString rendersDir;
        // The agent could not plan the brief, so the scenes are the sample plan.
        bool planFailed = false;
        QString format = QStringLiteral("16:9");
        QString captions = QStringLiteral("files"); // "none", "files", "burned" or "words"
        std::optional<MusicBed> music;
        // A reopened project's conversation, shown after the opening lines for reopening.
        QList<ChatMessage> chat;
        bool reopened = false;
    };

    explicit Studio(Inputs inputs);
    ~Studio() override;

    // State.
    const QList<Scene>& scenes() const { return m_history.scenes(); }
    int selected() const { return m_history.selected(); }
    const Scene& scene() const { return m_history.scene(); }
    double total() const { return m_history.total(); }
    int stage() const { return m_stage; }
    const QString& projectName() const { return m_inputs.projectName; }
    const QString& projectId() const { return m_inputs.projectId; }
    const QString& voice() const { return m_voice; }
    const QStringList& voices() const { return m_voices; }
    const QString& runtime() const { return m_runtime; }
    // The video's shape ("16:9", "9:16", "1:1"), chosen in the render dialog; only the native
    // runtime draws other shapes than 16:9.
    QString format() const {
        return m_runtime == QLatin1String("native") ? m_renderChoices.format
                                                    : QStringLiteral("16:9");
    }
    const QStringList& runtimes() const { return m_runtimes; }
    double playhead() const { return m_playback.playhead(); }
    bool playing() const { return m_playback.playing(); }
    int railIndex() const { return m_railIndex; }
    bool panelOpen() const { return m_panelOpen; }
    bool canUndo() const { return m_history.canUndo(); }
    bool canRedo() const { return m_history.canRedo(); }
    bool narrating() const { return m_narrating; }
    bool revising() const { return m_revising; }
    bool fetchingImages() const { return m_fetchingImages; }
    // Every render the project keeps, newest first; export and Home's Play render use the first.
    const QList<KeptRender>& renders() const { return m_renders; }
    bool searchingPhoto() const { return m_searchingPhoto; }
    bool searchingVideo() const { return m_searchingVideo; }
    ConversationController& conversation() { return *m_conversation; }
    // The project's music bed, its measured length (0 until measured or when unreadable) and
    // whether its file is gone or no audio.
    const std::optional<MusicBed>& music() const { return m_music; }
    double musicLength() const { return m_musicLength; }
    bool musicMissing() const { return m_musicMissing; }
    bool choosingMusic() const { return m_choosingMusic; }
    bool disposed() const { return m_disposed; }

    // Stages.
    QString stageName() const;
    bool atCompose() const;
    bool atPublish() const;
    QString approvalCaption() const;

    // Editing; each records one history entry and saves. Changes of one text field passed on
    // while the user types carry the field's burst key and share one entry until endBurst().
    void updateScene(const Scene& scene, const QString& burst = QString());
    void endBurst() { m_history.endBurst(); }
    void addScene();
    void deleteScene();
    void moveScene(int step);
    void setDuration(double seconds);
    // The selected scene's photo: a file the user picks, the image source's find for the scene's
    // search phrase (its headline, else its title, when it has none), or none.
    void choosePhoto();
    QCoro::Task<void> searchPhoto();
    void removePhoto();
    // The selected scene's video background, played behind its card in place of the photo: a
    // file the user picks, the image source's video for the scene's search phrase (downloaded
    // into the video cache), or none.
    void chooseVideo();
    QCoro::Task<void> searchVideo();
    void removeVideo();
    void undoEdit();
    void redoEdit();
    // Applies the conversation's pending proposal as one edit (one undo step) and says so in
    // the chat; nothing when none is pending.
    void applyProposal();

    void selectScene(int index);
    void onRailSelect(int index);
    void chooseVoice(const QString& voice);
    void chooseRuntime(const QString& runtime);

    // Music: a file the user picks (refused with a notice when it is no audio), its level
    // against the voice, on or off, or none.
    QCoro::Task<void> chooseMusic();
    void setMusicLevel(double levelDb);
    void setMusicEnabled(bool enabled);
    void removeMusic();

    // Playback: the view's frame ticker calls onTick with the time since playback started.
    void togglePlay();
    void onTick(std::chrono::microseconds elapsed);
    void stopPlayback();
    void scrub(double seconds);

    // Schedules the project's write (after the saver's debounce); saveNow() starts it at once,
    // for what must not wait: opening, stage changes, renders, closing.
    void save();
    void saveNow();
    void dispose();

    // Stages and the agent.
    QCoro::Task<void> approveStage();
    QCoro::Task<void> revise();
    // The sample conversation names the runtime that will render (the drawn one names Remotion).
    static QList<ChatMessage> seedConversation(const std::optional<QString>& brief,
                                               const QList<Scene>& scenes, bool planFailed = false,
                                               const QString& runtime = QStringLiteral("remotion"));
    static QString runtimeSentence(const QString& runtime);
    // The lines a reopened project opens with: its own brief (or name), scene count and length.
    static QList<ChatMessage> reopeningLines(const QString& name,
                                             const std::optional<QString>& brief,
                                             const QList<Scene>& scenes);
    static const QString planFailedNotice;

    // Outside actions.
    QCoro::Task<void> generateNarration();
    QCoro::Task<void> fetchImages();
    void openRender();
    QCoro::Task<void> exportFinal();
    // Exports one kept render (0: the newest) with its caption files, copied off the GUI
    // thread; a toast tells the outcome. Nobody needs to await it.
    QCoro::Task<void> exportRender(int index);
    // The project's new name, kept from now on; a blank name changes nothing.
    void rename(const QString& name);
    Json renderPayload() const;
    // Copies a finished render into the project's own folder (off the GUI thread) as its
    // newest render, removing the oldest past maxRenders.
    QCoro::Task<RenderDialogController::Kept> keepRender(RenderResult result,
                                                         std::function<void(int)> progress);
    // Removes one kept render, its video and caption files.
    void removeRender(int index);

Q_SIGNALS:
    void changed();
    // The view starts or stops its frame ticker.
    void playbackChanged(bool playing);

private:
    // After an edit that acted: the playhead at the selected scene's start, saved, shown.
    void edited();
    QCoro::Task<void> startUp();
    void adopt(const QStringList& offered, QStringList& list, QString& chosen);
    QCoro::Task<void> summarize(QString next);
    // Measures the music file (its length, or that it cannot be read).
    QCoro::Task<void> measureMusic();
    // Loads the image source's settings; false, with a notice, while none is picked.
    bool imageSourceReady();
    // The scene's image search phrase: its own query, else its headline, else its title.
    static QString searchPhrase(const Scene& scene);
    // The image source's photo for a scene, written into that scene (by id) as it is now; none
    // when nothing was found or the scene is gone.
    struct Find {
        int index;
        Scene scene;
    };
    QCoro::Task<std::optional<Find>> findPhoto(Scene searched);

    Inputs m_inputs;
    SceneHistory m_history;
    Playback m_playback;
    int m_stage;
    QString m_voice;
    QStringList m_voices;
    QString m_runtime;
    RenderDialogController::Choices m_renderChoices;
    QStringList m_runtimes{QStringLiteral("ffmpeg")};
    int m_railIndex = 4;
    bool m_panelOpen = true;
    std::unique_ptr<ConversationController> m_conversation;
    // The opening lines of a reopened project, which are not stored again.
    qsizetype m_openingLines = 0;
    std::unique_ptr<VoiceChoiceNotices> m_voiceNotices;
    QList<KeptRender> m_renders;
    bool m_narrating = false;
    bool m_revising = false;
    bool m_fetchingImages = false;
    bool m_searchingPhoto = false;
    bool m_searchingVideo = false;
    bool m_disposed = false;
    std::optional<MusicBed> m_music;
    double m_musicLength = 0;
    bool m_musicMissing = false;
    bool m_choosingMusic = false;
};

} // namespace corvena
