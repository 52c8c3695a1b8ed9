#include "studio.h"

#include "agent/conversation_controller.h"
#include "images/media_settings.h"
#include "models/pipeline_stage.h"
#include "platform/clock.h"
#include "projects/project_store.h"
#include "render/render_client.h"
#include "tools/provider_manager.h"
#include "voice/tts_client.h"

#include <QPointer>

#include <algorithm>

namespace corvena {

Studio::Studio(Inputs inputs)
    : m_inputs(std::move(inputs))
    , m_scenes(m_inputs.scenes)
    , m_stage(m_inputs.stage)
    , m_voice(m_inputs.voice)
    , m_runtime(m_inputs.runtime)
    , m_renderPath(m_inputs.renderPath)
    , m_renderSeconds(m_inputs.renderSeconds)
    , m_renderBytes(m_inputs.renderBytes) {
    if (m_scenes.isEmpty())
        m_scenes.append(Scene()); // the shell always passes a plan; never leave the list empty
    m_selected = m_scenes.size() >= 2 ? 1 : 0;
    m_playhead = scene().startSeconds;
    startUp(); // runs up to its first wait before the constructor returns
}

Studio::~Studio() {
    if (!m_disposed)
        dispose();
}

QCoro::Task<void> Studio::startUp() {
    QPointer<Studio> alive(this);
    TtsClient& tts = m_inputs.tts;
    RenderClient& render = m_inputs.render;
    auto voicesTask = tts.voices();
    auto runtimesTask = render.runtimes();
    m_conversation = std::make_unique<ConversationController>(
        m_inputs.agent, seedConversation(m_inputs.brief, m_scenes, m_inputs.planFailed));
    if (m_inputs.planFailed)
        m_inputs.host.toast(planFailedNotice);
    m_inputs.provider.probe(); // not waited for
    m_inputs.media.load();
    save();

    QStringList voices;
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

void Studio::adopt(const QStringList& offered, QStringList& list, QString& chosen) {
    // An empty answer leaves the choice as it was; a choice not offered becomes the first offer.
    if (offered.isEmpty())
        return;
    list = offered;
    if (!list.contains(chosen))
        chosen = list.first();
    Q_EMIT changed();
}

void Studio::pushHistory() {
    m_undo.append(m_scenes);
    m_redo.clear();
}

void Studio::reflowInPlace() {
    double cursor = 0;
    for (Scene& scene : m_scenes) {
        const double length = scene.endSeconds - scene.startSeconds;
        scene = scene.copyWith({.startSeconds = cursor, .endSeconds = cursor + length});
        cursor += length;
    }
}

void Studio::clampSelection() {
    m_selected = std::clamp(m_selected, 0, int(m_scenes.size()) - 1);
}

int Studio::indexOf(const QString& sceneId) const {
    for (int i = 0; i < m_scenes.size(); ++i) {
        if (m_scenes[i].id == sceneId)
            return i;
    }
    return -1;
}

void Studio::updateScene(const Scene& scene) {
    pushHistory();
    m_scenes[m_selected] = scene;
    save();
    Q_EMIT changed();
}

void Studio::addScene() {
    pushHistory();
    Scene added;
    added.id = QStringLiteral("scene_") + QString::number(m_inputs.clock.nowMicros());
    added.type = QStringLiteral("text_card");
    added.title = QStringLiteral("New scene");
    added.startSeconds = 0;
    added.endSeconds = 4;
    added.accent = 0xFF22D3EE;
    added.headline = QStringLiteral("New headline");
    m_scenes.insert(m_selected + 1, added);
    reflowInPlace();
    m_selected += 1;
    m_playhead = scene().startSeconds;
    save();
    Q_EMIT changed();
}

void Studio::deleteScene() {
    if (m_scenes.size() <= 1)
        return;
    pushHistory();
    m_scenes.removeAt(m_selected);
    reflowInPlace();
    clampSelection();
    m_playhead = scene().startSeconds;
    save();
    Q_EMIT changed();
}

void Studio::moveScene(int step) {
    const int target = m_selected + step;
    if (target < 0 || target >= m_scenes.size())
        return;
    pushHistory();
    m_scenes.move(m_selected, target);
    reflowInPlace();
    m_selected = target;
    m_playhead = scene().startSeconds;
    save();
    Q_EMIT changed();
}

void Studio::setDuration(double seconds) {
    pushHistory();
    const Scene& current = scene();
    m_scenes[m_selected] = current.copyWith({.endSeconds = current.startSeconds + seconds});
    reflowInPlace();
    m_playhead = scene().startSeconds;
    save();
    Q_EMIT changed();
}

void Studio::restore(QList<Scene> scenes) {
    m_scenes = std::move(scenes);
    clampSelection();
    m_playhead = scene().startSeconds;
    save();
    Q_EMIT changed();
}

void Studio::undoEdit() {
    if (m_undo.isEmpty())
        return;
    m_redo.append(m_scenes);
    restore(m_undo.takeLast());
}

void Studio::redoEdit() {
    if (m_redo.isEmpty())
        return;
    m_undo.append(m_scenes);
    restore(m_redo.takeLast());
}

void Studio::selectScene(int index) {
    if (index < 0 || index >= m_scenes.size())
        return;
    stopPlayback();
    m_selected = index;
    m_playhead = scene().startSeconds;
    Q_EMIT changed();
}

void Studio::onRailSelect(int index) {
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
    if (m_playing) {
        stopPlayback();
        Q_EMIT changed(); // the play button turns back into "Play"
        return;
    }
    if (m_playhead >= total())
        m_playhead = 0;
    m_lastTick = std::chrono::microseconds(0);
    m_playing = true;
    Q_EMIT playbackChanged(true);
    Q_EMIT changed();
}

void Studio::onTick(std::chrono::microseconds elapsed) {
    if (!m_playing)
        return;
    const double step = double((elapsed - m_lastTick).count()) / 1000000.0;
    m_lastTick = elapsed;
    m_playhead += step;
    if (m_playhead >= total()) {
        m_playhead = total();
        stopPlayback();
    }
    syncSelectionToPlayhead();
    Q_EMIT changed();
}

void Studio::stopPlayback() {
    const bool wasPlaying = m_playing;
    m_lastTick = std::chrono::microseconds(0);
    m_playing = false;
    if (wasPlaying)
        Q_EMIT playbackChanged(false);
}

void Studio::scrub(double seconds) {
    stopPlayback();
    m_playhead = seconds;
    syncSelectionToPlayhead();
    Q_EMIT changed();
}

void Studio::syncSelectionToPlayhead() {
    for (int i = 0; i < m_scenes.size(); ++i) {
        if (m_scenes[i].startSeconds <= m_playhead && m_playhead < m_scenes[i].endSeconds) {
            m_selected = i;
            return;
        }
    }
}

void Studio::save() {
    StudioProject project;
    project.id = m_inputs.projectId;
    project.name = m_inputs.projectName;
    project.scenes = m_scenes;
    project.stage = m_stage;
    project.updatedAt = m_inputs.clock.localIsoNow();
    project.voice = m_voice;
    project.runtime = m_runtime;
    project.renderPath = m_renderPath;
    project.renderSeconds = m_renderSeconds;
    project.renderBytes = m_renderBytes;
    if (const std::optional<QString> failed = m_inputs.projects.save(project))
        m_inputs.host.toast(QStringLiteral("Could not save the project: ") + *failed);
}

void Studio::dispose() {
    if (m_disposed)
        return;
    stopPlayback();
    save();
    m_disposed = true;
    m_conversation->disconnect();
}

QString Studio::stageName() const {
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
