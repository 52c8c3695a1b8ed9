#include "project_saver.h"

#include "project_store.h"

#include <QMetaObject>

namespace corvena {

ProjectSaver::ProjectSaver(ProjectStore& store, std::chrono::milliseconds debounce)
    : m_store(store) {
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(debounce);
    connect(&m_debounce, &QTimer::timeout, this, &ProjectSaver::flush);
    // One thread: writes of the same project never overtake each other.
    m_worker.setMaxThreadCount(1);
    m_worker.setExpiryTimeout(-1);
}

ProjectSaver::~ProjectSaver() {
    flush();
    waitForWrites();
}

void ProjectSaver::schedule(StudioProject project) {
    m_scheduled = std::move(project);
    m_debounce.start();
}

void ProjectSaver::flush() {
    m_debounce.stop();
    if (!m_scheduled)
        return;
    StudioProject project = std::move(*m_scheduled);
    m_scheduled.reset();
    ProjectStore* store = &m_store;
    ProjectSaver* saver = this; // alive while a write runs: the destructor waits for them
    m_worker.start([store, saver, project = std::move(project)] {
        const std::optional<QString> failure = store->save(project);
        // Told on the saver's thread; a queued call to a saver gone meanwhile is dropped.
        QMetaObject::invokeMethod(
            saver,
            [saver, id = project.id, failure] {
                if (failure)
                    Q_EMIT saver->failed(id, *failure);
                else
                    Q_EMIT saver->saved(id);
            },
            Qt::QueuedConnection);
    });
}

void ProjectSaver::waitForWrites() {
    m_worker.waitForDone();
}

} // namespace corvena
