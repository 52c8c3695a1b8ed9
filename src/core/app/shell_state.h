#pragma once

#include "app_view.h"
#include "models/scene.h"
#include "models/studio_project.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace corvena {

class AgentService;
class Clock;
class Preferences;
class ProjectStore;
class UpdateChecker;

// The signed-in shell without its widgets: which view is shown, the project the studio opens
// with, and the services the shell creates on first use and keeps for its life.
class ShellState : public QObject {
    Q_OBJECT

public:
    ShellState(const Clock& clock, Preferences& preferences, AgentService& agent,
               std::unique_ptr<UpdateChecker> updateChecker);
    ~ShellState() override;

    AppView view() const { return m_view; }
    const QList<Scene>& scenes() const { return m_scenes; }
    const QString& projectId() const { return m_projectId; }
    const QString& projectName() const { return m_projectName; }
    int stage() const { return m_stage; }
    const QString& voice() const { return m_voice; }
    const QString& runtime() const { return m_runtime; }
    const std::optional<QString>& brief() const { return m_brief; }

    // A new project from a plan (the sample plan when none) and a brief; opens the studio.
    void startProject(std::optional<QList<Scene>> scenes, std::optional<QString> brief);
    // A stored project (the sample plan when it has no scenes); opens the studio.
    void reopenProject(const StudioProject& project);
    void go(AppView view);

    AgentService& agent() { return m_agent; }
    UpdateChecker& updateChecker() { return *m_updateChecker; }
    ProjectStore& projects();

Q_SIGNALS:
    void changed();

private:
    const Clock& m_clock;
    Preferences& m_preferences;
    AgentService& m_agent;
    std::unique_ptr<UpdateChecker> m_updateChecker;
    std::unique_ptr<ProjectStore> m_projects;

    AppView m_view = AppView::home;
    QList<Scene> m_scenes;
    QString m_projectId = QStringLiteral("sample");
    QString m_projectName = QStringLiteral("Untitled video");
    int m_stage = 2;
    QString m_voice = QStringLiteral("Samantha");
    QString m_runtime = QStringLiteral("ffmpeg");
    std::optional<QString> m_brief;
};

} // namespace corvena
