/*
 * Joins the scene history, playback, conversation and saver behind one object for the views. An
 * edit changes m_history first; edited() then moves the playhead, schedules a save and emits
 * changed(), while updateScene() leaves the playhead alone. startUp() is a coroutine that builds
 * the conversation before its first wait and takes in the offered voices and runtimes later.
 * m_disposed is the shared flag that makes late callbacks and resumed waits do nothing.
 */
#include "studio.h"

#include "agent/conversation_controller.h"
#include "images/media_settings.h"
#include "models/pipeline_stage.h"
#include "platform/clock.h"
#include "projects/project_saver.h"
#include "runtimes/render_client.h"
#include "tools/provider_manager.h"
#include "voice/tts_client.h"
#include "voice_choice_notices.h"

#include <QPointer>

#include <algorithm>

namespace corvena {

// m_inputs is declared before the other members, so they can be initialised from it; the parameter
// itself has been moved from by then.
Studio::Studio(Inputs inputs)
    : m_inputs(std::move(inputs))
    , m_history(m_inputs.scenes)
    , m_stage(m_inputs.stage)
    , m_voice(m_inputs.voice)
    , m_runtime(m_inputs.runtime)
    , m_renders(m_inputs.renders) {
    m_renderChoices.format = m_inputs.format;
    using Captions = RenderDialogController::Captions;
    // Text that matches none of the three names falls back to files. save() does the reverse
    // mapping, so a new caption mode needs both places.
    m_renderChoices.captions = m_inputs.captions == QLatin1String("none")     ? Captions::none
                               : m_inputs.captions == QLatin1String("burned") ? Captions::burned
                               : m_inputs.captions == QLatin1String("words")  ? Captions::words
                                                                              : Captions::files;
    m_music = m_inputs.music;
    m_voiceNotices = std::make_unique<VoiceChoiceNotices>(
        m_inputs.tts.voiceSettings(), m_inputs.render.voiceSettings(),
        [&host = m_inputs.host](const QString& line) { host.toast(line); });
    // The history may start on the second scene: if that runs 4-9, the playhead opens at 4, not 0.
    m_playback.seek(scene().startSeconds);
    // A write that fails is said, never swallowed; the next edit tries again.
    connect(&m_inputs.saver, &ProjectSaver::failed, this,
            [this](const QString& projectId, const QString& reason) {
                // The signal carries a project id, so a failure for another project is not
                // reported here.
                if (!m_disposed && projectId == m_inputs.projectId)
                    m_inputs.host.toast(QStringLiteral("Could not save the project: ") + reason);
            });
    startUp(); // runs up to its first wait before the constructor returns
}

Studio::~Studio() {
    if (!m_disposed)
        dispose();
}

// The object can be destroyed while this waits, so `alive` is tested after each wait before a
// member is touched. It comes first in those conditions because m_disposed is itself a member.
QCoro::Task<void> Studio::startUp() {
    QPointer<Studio> alive(this);
    TtsClient& tts = m_inputs.tts;
    RenderClient& render = m_inputs.render;
    // Both requests are started before either is awaited, so they overlap instead of running one
    // after the other.
    auto voicesTask = tts.voices();
    auto runtimesTask = render.runtimes();
    QList<ChatMessage> opening =
        m_inputs.reopened
            ? reopeningLines(m_inputs.projectName, m_inputs.brief, scenes())
            : seedConversation(m_inputs.brief, scenes(), m_inputs.planFailed, m_runtime);
    // save() skips this many lines. A new project's seed lines count as 0 and are therefore stored
    // with its chat.
    m_openingLines = m_inputs.reopened ? opening.size() : 0;
    // Built ahead of the first co_await, so conversation() has an object to return once the
    // constructor is done.
    m_conversation = std::make_unique<ConversationController>(
        m_inputs.agent, opening + m_inputs.chat, [this] { return scenes(); });
    // Every line of the conversation is the project's own.
    connect(m_conversation.get(), &ConversationController::changed, this, [this] {
        if (!m_disposed)
            save();
    });
    if (m_inputs.planFailed)
        m_inputs.host.toast(planFailedNotice);
    m_inputs.provider.probe(); // not waited for
    m_inputs.media.load();
    // Comes after the conversation is built, so this first write includes the chat.
    saveNow();
    if (m_music)
        measureMusic(); // not waited for

    QStringList voices;
    // A failed request leaves the list empty, which adopt() ignores, so the current voice stays
    // and the runtimes are still awaited.
    try {
        voices = co_await std::move(voicesTask);
    } catch (...) {
    }
    if (alive && !m_disposed)
        adopt(voices, m_voices, m_voice);
    QStringList runtimes;
    try {
        runtimes = co_await std::move(runtimesTask);
    } catch (...) {
    }
    if (alive && !m_disposed)
        adopt(runtimes, m_runtimes, m_runtime);
}

// `list` and `chosen` are the members themselves, changed in place. With "a" chosen and "b", "c"
// offered, "b" becomes the choice; it reaches the project file with the next save.
void Studio::adopt(const QStringList& offered, QStringList& list, QString& chosen) {
    // An empty answer leaves the choice as it was; a choice not offered becomes the first offer.
    if (offered.isEmpty())
        return;
    list = offered;
    if (!list.contains(chosen))
        chosen = list.first();
    Q_EMIT changed();
}

void Studio::edited() {
    m_playback.seek(scene().startSeconds);
    save();
    Q_EMIT changed();
}

// The playhead is not moved here, so typing in a field does not make the preview jump to the
// scene's start.
void Studio::updateScene(const Scene& scene, const QString& burst) {
    m_history.replace(scene, burst);
    save();
    Q_EMIT changed();
}

void Studio::addScene() {
    Scene added;
    added.id = QStringLiteral("scene_") + QString::number(m_inputs.clock.nowMicros());
    added.type = QStringLiteral("text_card");
    added.title = QStringLiteral("New scene");
    // Only the length of 4 seconds matters, as the insertion lays the plan out again: after a
    // scene ending at 9, this one becomes 9-13.
    added.startSeconds = 0;
    added.endSeconds = 4;
    added.accent = 0xFF22D3EE;
    added.headline = QStringLiteral("New headline");
    m_history.insertAfterSelected(added);
    edited();
}

void Studio::deleteScene() {
    // A refused removal (the last remaining scene) causes no save, seek or signal.
    if (m_history.removeSelected())
        edited();
}

void Studio::moveScene(int step) {
    if (m_history.moveSelected(step))
        edited();
}

void Studio::setDuration(double seconds) {
    m_history.setSelectedLength(seconds);
    edited();
}

void Studio::undoEdit() {
    // The restored plan may be shorter and its selection clamped, so edited() seeks to whichever
    // scene is selected now.
    if (m_history.undo())
        edited();
}

void Studio::redoEdit() {
    if (m_history.redo())
        edited();
}

void Studio::applyProposal() {
    if (m_disposed)
        return;
    const std::optional<PlanProposal> proposal = m_conversation->takeProposal();
    if (!proposal)
        return;
    if (m_history.replaceAll(proposal->appliedTo(scenes()))) {
        // The first changed scene is the one shown, as after any edit of it.
        const int first = m_history.indexOf(proposal->scenes.first().before.id);
        // Selected before edited(), which seeks to the selected scene's start. An id that is no
        // longer in the plan gives -1 and keeps the current selection.
        if (first >= 0)
            m_history.select(first);
        edited();
        m_conversation->addAgentLine(QStringLiteral("Applied the change. Ctrl+Z takes it back."));
    } else {
        m_conversation->addAgentLine(QStringLiteral(
            "Nothing to apply: the plan already reads so, or those scenes are gone."));
    }
}

void Studio::selectScene(int index) {
    // Checked before playback is stopped, so an index out of range has no effect at all. Nothing
    // is saved below, because the selection is not part of the stored project.
    if (index < 0 || index >= scenes().size())
        return;
    stopPlayback();
    m_history.select(index);
    m_playback.seek(scene().startSeconds);
    Q_EMIT changed();
}

void Studio::onRailSelect(int index) {
    // Choosing the current entry toggles the panel; another entry always opens it. From the
    // initial 4 with the panel open, 4 closes it, and 2 then opens it on 2.
    if (index == m_railIndex) {
        m_panelOpen = !m_panelOpen;
    } else {
        m_railIndex = index;
        m_panelOpen = true;
    }
    Q_EMIT changed();
}

void Studio::chooseVoice(const QString& voice) {
    m_voice = voice;
    save();
    Q_EMIT changed();
}

void Studio::chooseRuntime(const QString& runtime) {
    m_runtime = runtime;
    save();
    Q_EMIT changed();
}

void Studio::togglePlay() {
    if (playing()) {
        stopPlayback();
        Q_EMIT changed(); // the play button turns back into "Play"
        return;
    }
    m_playback.start(total());
    Q_EMIT playbackChanged(true);
    Q_EMIT changed();
}

void Studio::onTick(std::chrono::microseconds elapsed) {
    if (!playing())
        return;
    // A true result is announced as the end of playback, so that the view can stop its ticker.
    if (m_playback.advance(elapsed, total()))
        Q_EMIT playbackChanged(false);
    // Keeps the selection on the scene being played. A playhead exactly at the total lies in no
    // scene, so the last selection stays.
    m_history.selectAt(playhead());
    Q_EMIT changed();
}

void Studio::stopPlayback() {
    // Emits just the ticker signal, and just when stop() reports a change; callers emit changed()
    // themselves.
    if (m_playback.stop())
        Q_EMIT playbackChanged(false);
}

void Studio::scrub(double seconds) {
    stopPlayback();
    m_playback.seek(seconds);
    m_history.selectAt(seconds);
    Q_EMIT changed();
}

// Builds a complete project from the current state each time, so any stored field omitted here
// would be missing from the write.
void Studio::save() {
    StudioProject project;
    project.id = m_inputs.projectId;
    project.name = m_inputs.projectName;
    project.scenes = scenes();
    project.stage = m_stage;
    project.updatedAt = m_inputs.clock.localIsoNow();
    project.voice = m_voice;
    project.runtime = m_runtime;
    project.format = m_renderChoices.format;
    switch (m_renderChoices.captions) {
    case RenderDialogController::Captions::none:
        project.captions = QStringLiteral("none");
        break;
    case RenderDialogController::Captions::files:
        project.captions = QStringLiteral("files");
        break;
    case RenderDialogController::Captions::burned:
        project.captions = QStringLiteral("burned");
        break;
    case RenderDialogController::Captions::words:
        project.captions = QStringLiteral("words");
        break;
    }
    project.music = m_music;
    project.renders = m_renders;
    project.brief = m_inputs.brief;
    // The pointer is null until startUp() has created the conversation.
    if (m_conversation) {
        const QList<ChatMessage> lines = m_conversation->messages().mid(m_openingLines);
        // Keeps the newest maxChat lines: with three too many, the first three are dropped. With
        // fewer than maxChat the difference is negative, and max() turns it into 0 so that all are
        // kept.
        project.chat = lines.mid(std::max<qsizetype>(0, lines.size() - StudioProject::maxChat));
    }
    m_inputs.saver.schedule(std::move(project));
}

void Studio::saveNow() {
    save();
    m_inputs.saver.flush();
}

void Studio::dispose() {
    if (m_disposed)
        return;
    stopPlayback();
    // The last state is handed over before the flag is set and the conversation is cut off. A
    // second call returns at the top, so the destructor does not repeat this.
    saveNow();
    m_disposed = true;
    m_voiceNotices.reset();
    // Drops the connections to the conversation's signals, so later lines no longer trigger a
    // save.
    m_conversation->disconnect();
}

QString Studio::stageName() const {
    // A stage outside the table is clamped to its first or last entry: -1 reads as stage 0.
    return pipelineStages[size_t(std::clamp(m_stage, 0, int(pipelineStages.size()) - 1))].name;
}

bool Studio::atCompose() const {
    return stageName() == QLatin1String("compose");
}

bool Studio::atPublish() const {
    return stageName() == QLatin1String("publish");
}

QString Studio::approvalCaption() const {
    if (atPublish())
        return QStringLiteral("Export video");
    return atCompose() ? QStringLiteral("Render") : QStringLiteral("Approve & continue");
}

} // namespace corvena
