#pragma once

#include "models/scene.h"
#include "models/studio_project.h"
#include "updates/update_checker.h"

#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace corvena {

class AgentService;
class Clock;
class ProjectSaver;
class ProjectStore;
class ProviderManager;

// The home view without its widgets: a new project from a brief, the recent projects, the
// engine status and a newer version. Its state lives only as long as the view is shown.
class HomeFlow : public QObject {
    Q_OBJECT

public:
    struct Inputs {
        AgentService& agent;
        ProviderManager& provider;
        ProjectStore& projects;
        UpdateChecker& updateChecker;
        const Clock& clock;
        std::function<void(std::optional<QList<Scene>>, std::optional<QString>)> onStart;
        std::function<void(const StudioProject&)> onOpen;
        std::function<void()> onSettings;
        // The studio's writes end after its view has gone: opening a project waits for them.
        ProjectSaver* saver = nullptr;
    };

    explicit HomeFlow(Inputs inputs);

    // The update check, the provider probe and the project list, none waited for.
    void start();

    QString brief;
    bool busy() const { return m_busy; }
    const std::optional<UpdateInfo>& update() const { return m_update; }
    const QList<StudioProject>& projects() const { return m_projects; }
    ProviderManager& provider() { return m_inputs.provider; }

    // Create, or Enter in the brief field.
    QCoro::Task<void> create();
    // Opens the stored project with this id, read once the studio's writes have ended (an edit
    // made just before leaving the studio is in it). A project gone meanwhile is not opened.
    void open(const QString& projectId);
    // Rename, duplicate and delete (with its renders) on the stored project; the list follows
    // the store. The reason when it could not be done.
    std::optional<QString> rename(const QString& projectId, const QString& name);
    std::optional<QString> duplicate(const QString& projectId);
    std::optional<QString> remove(const QString& projectId);
    void openSettings() { m_inputs.onSettings(); }
    // Start: probes, then probes once more once the first has completed.
    QCoro::Task<void> startEngine();
    // The engine can be started when the media half is not known to be up.
    bool offersStart() const;

    // "{count} scenes · {stage} · {when}".
    QString projectDetail(const StudioProject& project) const;

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> checkForUpdate();
    void loadProjects();

    Inputs m_inputs;
    bool m_busy = false;
    std::optional<UpdateInfo> m_update;
    QList<StudioProject> m_projects;
};

} // namespace corvena
