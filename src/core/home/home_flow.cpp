/*
 * Keeps what the home view shows (projects, a newer version, a busy state) and carries out its
 * actions. The project list is a copy of the store's: rename, duplicate and remove only ask the
 * store, whose change signal leads to a reload and then to changed(). The coroutines can outlive
 * the view, so those that touch members after a wait first check a QPointer to this object.
 */
#include "home_flow.h"

#include "agent/agent_service.h"
#include "home/relative_time.h"
#include "models/pipeline_stage.h"
#include "platform/clock.h"
#include "projects/project_saver.h"
#include "projects/project_store.h"
#include "tools/provider_manager.h"

#include <QPointer>

namespace corvena {

HomeFlow::HomeFlow(Inputs inputs)
    : m_inputs(std::move(inputs)) {
    // The store tells every change, this process's writes and other processes' files alike.
    connect(&m_inputs.projects, &ProjectStore::changed, this, &HomeFlow::loadProjects);
}

void HomeFlow::open(const QString& projectId) {
    // The saver is optional. Without the flush and the wait, the read below could return the
    // project as it was before the studio's last edit.
    if (m_inputs.saver) {
        m_inputs.saver->flush();
        m_inputs.saver->waitForWrites(); // one small file at most
    }
    const std::optional<StudioProject> project = m_inputs.projects.read(projectId);
    if (!project) {
        // The id came from a list that is now out of date, so the list is read again to drop the
        // missing project.
        loadProjects();
        return;
    }
    // onOpen replaces this view; the callback is copied so it outlives it.
    const auto onOpen = m_inputs.onOpen;
    onOpen(*project);
}

// The name is trimmed before it is checked and stored: "  Demo " is saved as "Demo", and a name of
// spaces alone never reaches the store.
std::optional<QString> HomeFlow::rename(const QString& projectId, const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("A project needs a name");
    return m_inputs.projects.rename(projectId, trimmed);
}

std::optional<QString> HomeFlow::duplicate(const QString& projectId) {
    if (!m_inputs.projects.duplicate(projectId))
        return QStringLiteral("The project could not be duplicated");
    return std::nullopt;
}

std::optional<QString> HomeFlow::remove(const QString& projectId) {
    return m_inputs.projects.remove(projectId);
}

void HomeFlow::start() {
    // The returned tasks are dropped on purpose: a QCoro task starts when called and runs on
    // without its handle, so the list loads without waiting for either answer.
    checkForUpdate();
    m_inputs.provider.probe();
    loadProjects();
}

QCoro::Task<void> HomeFlow::checkForUpdate() {
    QPointer<HomeFlow> alive(this);
    UpdateChecker& checker = m_inputs.updateChecker;
    const std::optional<UpdateInfo> info = co_await checker.check();
    if (!alive || !info || !info->newer)
        co_return;
    m_update = info;
    Q_EMIT changed();
}

void HomeFlow::loadProjects() {
    m_projects = m_inputs.projects.load();
    Q_EMIT changed();
}

QCoro::Task<void> HomeFlow::create() {
    // Nothing suspends between this check and setting m_busy, so a second Enter during planning
    // cannot start a second plan.
    if (m_busy)
        co_return;
    const QString trimmed = brief.trimmed();
    if (trimmed.isEmpty()) {
        m_inputs.onStart(std::nullopt, std::nullopt);
        co_return;
    }
    QPointer<HomeFlow> alive(this);
    m_busy = true;
    Q_EMIT changed();
    std::optional<QList<Scene>> scenes;
    try {
        AgentService& agent = m_inputs.agent;
        scenes = co_await agent.planScenes(trimmed);
    } catch (...) {
        // A plan that fails opens the studio on the sample plan under the brief's name.
    }
    if (!alive)
        co_return;
    // onStart normally replaces this view; the callback is copied so it outlives it.
    const auto onStart = m_inputs.onStart;
    onStart(std::move(scenes), trimmed);
    // onStart may have destroyed this object, so m_busy is reset only if the view is still there.
    if (!alive)
        co_return;
    m_busy = false;
    Q_EMIT changed();
}

QCoro::Task<void> HomeFlow::startEngine() {
    ProviderManager& provider = m_inputs.provider;
    co_await provider.probe();
    co_await provider.probe();
}

bool HomeFlow::offersStart() const {
    const MediaPhase phase = m_inputs.provider.mediaPhase();
    return phase == MediaPhase::unknown || phase == MediaPhase::down;
}

QString HomeFlow::projectDetail(const StudioProject& project) const {
    // The stored stage is clamped because it indexes an array: -1 reads as the first stage, and a
    // number past the end as the last.
    const int stage = qBound(0, project.stage, static_cast<int>(pipelineStages.size()) - 1);
    return QStringLiteral("%1 scenes · %2 · %3")
        .arg(project.scenes.size())
        .arg(pipelineStages[static_cast<size_t>(stage)].name,
             relativeTime(project.updatedAt, m_inputs.clock.nowMicros()));
}

} // namespace corvena
