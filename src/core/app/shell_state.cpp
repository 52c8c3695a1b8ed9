/*
 * Keeps the current project as a set of plain fields that the studio is opened from. Starting or
 * reopening a project replaces the whole set, switches to the studio view and only then signals
 * the change. The services are built lazily, each accessor calling those it depends on, so callers
 * may ask for them in any order. studioInputs brings both halves together.
 */
#include "shell_state.h"

#include "derive_name.h"
#include "images/media_settings.h"
#include "models/sample_plan.h"
#include "platform/clock.h"
#include "projects/project_saver.h"
#include "projects/project_store.h"
#include "runtimes/render_client.h"
#include "updates/update_checker.h"
#include "voice/voice_settings.h"

namespace corvena {

// The sample plan fills the scenes so that the studio has something to open on before any project
// is started. updateChecker() dereferences its pointer unchecked, so a real checker must be
// passed.
ShellState::ShellState(ShellInputs inputs, std::unique_ptr<UpdateChecker> updateChecker,
                       AccountSession session)
    : m_inputs(inputs)
    , m_updateChecker(std::move(updateChecker))
    , m_session(std::move(session))
    , m_scenes(samplePlan()) {}

// Defined here because the unique_ptr members need the complete types, which the header only
// declares.
ShellState::~ShellState() = default;

void ShellState::startProject(std::optional<QList<Scene>> scenes, std::optional<QString> brief) {
    // Worked out before brief is moved from below. No scenes with the brief "A cat" counts as
    // failed; no scenes with a blank brief does not, as no plan was asked for.
    m_planFailed = !scenes && brief && !brief->trimmed().isEmpty();
    // Only an absent list is replaced by the sample plan; an empty one is taken as given.
    m_scenes = scenes ? std::move(*scenes) : samplePlan();
    m_projectName = deriveName(brief);
    m_brief = std::move(brief);
    // The id is the clock's microseconds, such as "proj_1700000000000000", so two projects differ
    // as long as their clock readings do.
    m_projectId = QStringLiteral("proj_") + QString::number(m_inputs.clock.nowMicros());
    m_stage = 2;
    m_voice = QStringLiteral("Samantha");
    // New projects render what they preview wherever the native renderer is offered.
    m_runtime = m_inputs.native ? QStringLiteral("native") : QStringLiteral("ffmpeg");
    m_format = QStringLiteral("16:9");
    m_captions = QStringLiteral("files");
    // The shell is reused from project to project, so music, renders and chat of the last one must
    // be dropped here.
    m_music.reset();
    m_renders.clear();
    m_chat.clear();
    m_reopened = false;
    m_view = AppView::studio;
    // Sent last, because directly connected slots run inside the emit and read the fields set
    // above.
    Q_EMIT changed();
}

void ShellState::reopenProject(const StudioProject& project) {
    m_scenes = project.scenes.isEmpty() ? samplePlan() : project.scenes;
    // An earlier startProject may have left this true, and the studio would then report a failed
    // plan for a stored project.
    m_planFailed = false;
    m_projectId = project.id;
    m_projectName = project.name;
    m_stage = project.stage;
    m_voice = project.voice;
    m_runtime = project.runtime;
    m_format = project.format;
    m_captions = project.captions;
    m_music = project.music;
    m_renders = project.renders;
    m_chat = project.chat;
    m_brief = project.brief;
    m_reopened = true;
    m_view = AppView::studio;
    Q_EMIT changed();
}

// RootState calls this while the account id stays the same; a different account gets a new shell
// instead.
void ShellState::setSession(AccountSession session) {
    m_session = std::move(session);
    Q_EMIT sessionChanged();
}

// Signals even when the view is already the shown one.
void ShellState::go(AppView view) {
    m_view = view;
    Q_EMIT changed();
}

ProjectStore& ShellState::projects() {
    if (!m_projects) {
        // Watching starts together with the store, so it is set up once however often this is
        // called.
        m_projects = std::make_unique<ProjectStore>(m_inputs.preferences, m_inputs.clock,
                                                    ProjectStore::defaultDataFolder());
        // Home follows other windows' and processes' projects too.
        m_projects->watch();
    }
    return *m_projects;
}

ProjectSaver& ShellState::projectSaver() {
    // Going through projects() makes the store first when the saver is the first thing asked for.
    if (!m_projectSaver)
        m_projectSaver = std::make_unique<ProjectSaver>(projects());
    return *m_projectSaver;
}

MediaSettings& ShellState::media() {
    if (!m_media)
        m_media = std::make_unique<MediaSettings>(m_inputs.preferences, m_inputs.secrets);
    return *m_media;
}

VoiceSettings& ShellState::voiceSettings() {
    if (!m_voiceSettings)
        m_voiceSettings = std::make_unique<VoiceSettings>(m_inputs.preferences, m_inputs.secrets,
                                                          m_inputs.runner);
    return *m_voiceSettings;
}

RenderClient& ShellState::render() {
    // The render client shares the shell's voice settings, which are created here if need be and,
    // being declared earlier, are destroyed after it. The native renderer may be null.
    if (!m_render)
        m_render = std::make_unique<RenderClient>(
            m_inputs.runner, voiceSettings(), PlatformProfile::host(),
            RenderClient::defaultComposerRoots(), m_inputs.native);
    return *m_render;
}

Studio::Inputs ShellState::studioInputs(StudioHost& host) {
    // The values are matched by position, and neighbours such as the project's id and name have
    // the same type, so a swapped pair would still compile. Building the list also creates the
    // render client, saver, store and media settings on first use.
    return Studio::Inputs{m_inputs.agent,
                          m_inputs.tts,
                          render(),
                          m_inputs.provider,
                          projectSaver(),
                          media(),
                          m_inputs.clock,
                          host,
                          m_projectId,
                          m_projectName,
                          m_stage,
                          m_voice,
                          m_runtime,
                          m_brief,
                          m_scenes,
                          m_renders,
                          projects().rendersFolder(),
                          m_planFailed,
                          m_format,
                          m_captions,
                          m_music,
                          m_chat,
                          m_reopened};
}

} // namespace corvena
