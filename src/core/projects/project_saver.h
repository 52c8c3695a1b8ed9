#pragma once

#include "models/studio_project.h"

#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <optional>

namespace corvena {

class ProjectStore;

// Saves the project being worked on a short while after its last change, off the GUI thread:
// an edit schedules the project, and the write starts once no edit has come for the debounce
// time (300 ms). flush() starts it at once (stage changes, renders, closing the studio). Writes
// run one at a time on a worker thread, in the order they were started, so the last edit is the
// one that stays; a crash loses at most the last debounce window.
class ProjectSaver : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultDebounce{300};

    explicit ProjectSaver(ProjectStore& store,
                          std::chrono::milliseconds debounce = defaultDebounce);
    // Writes what is still scheduled and waits for the writes in flight: closing the
    // application loses nothing (each is one small file).
    ~ProjectSaver() override;

    // Replaces the project waiting to be written and restarts the debounce.
    void schedule(StudioProject project);
    // Starts the write of the scheduled project now, if there is one; does not wait.
    void flush();
    // Blocks until every write started has ended. For tests and the destructor.
    void waitForWrites();

    // A project is scheduled and not yet handed to the worker.
    bool scheduled() const { return m_scheduled.has_value(); }

Q_SIGNALS:
    // On the GUI thread, after each write.
    void saved(const QString& projectId);
    void failed(const QString& projectId, const QString& reason);

private:
    ProjectStore& m_store;
    QTimer m_debounce;
    QThreadPool m_worker;
    std::optional<StudioProject> m_scheduled;
};

} // namespace corvena
