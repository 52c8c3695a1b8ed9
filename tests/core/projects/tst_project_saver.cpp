/*
 * Checks that edits to a project are gathered and written away from the calling thread, with no
 * edit lost. A test hands projects to ProjectSaver::schedule; after the delay, on flush or on
 * destruction, the saver calls save on the store, here a RecordingStore that notes name and thread
 * before it writes real files. The outcome comes back as the saved or failed signal, or through
 * waitForWrites. Since writing happens on another thread, a test waits for one of these before it
 * looks at the results.
 */
#include "projects/project_saver.h"
#include "projects/project_store.h"
#include "support/fixed_clock.h"
#include "support/isolated_environment.h"
#include "support/memory_preferences.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>

using namespace corvena;
using namespace std::chrono_literals;

namespace {

// The real store in a temporary folder, recording each write and the thread it ran on.
class RecordingStore final : public ProjectStore {
public:
    using ProjectStore::ProjectStore;
    // Text that save returns as its error instead of writing. Set it before a saver exists,
    // because the writing thread reads it without the lock.
    std::optional<QString> failWith;

    std::optional<QString> save(const StudioProject& project) override {
        {
            // The lock covers only the two lists, which the test thread reads while a writer may
            // be adding to them. It is released before the slower file write.
            QMutexLocker lock(&m_mutex);
            m_names << project.name;
            m_threads << QThread::currentThread();
        }
        if (failWith)
            return failWith;
        return ProjectStore::save(project);
    }
    QStringList names() {
        QMutexLocker lock(&m_mutex);
        return m_names;
    }
    QList<QThread*> threads() {
        QMutexLocker lock(&m_mutex);
        return m_threads;
    }

private:
    QMutex m_mutex;
    QStringList m_names;
    QList<QThread*> m_threads;
};

// Every project gets the same id, so later saves replace the earlier one and load gives a single
// project.
StudioProject named(const QString& name) {
    StudioProject project;
    project.id = QStringLiteral("proj_1");
    project.name = name;
    return project;
}

} // namespace

class TestProjectSaver : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::IsolatedEnvironment> m_env;
    test::MemoryPreferences m_preferences;
    test::FixedClock m_clock;
    std::unique_ptr<RecordingStore> m_store;

private Q_SLOTS:
    void init() {
        m_env = std::make_unique<test::IsolatedEnvironment>();
        m_store = std::make_unique<RecordingStore>(m_preferences, m_clock, m_env->dataHome());
    }
    // Reverse order of init: the store goes before the environment whose folder it writes to.
    void cleanup() {
        m_store.reset();
        m_env.reset();
    }

    void keystrokesBecomeOneWriteOffTheGuiThread() {
        ProjectSaver saver(*m_store, 100ms);
        QSignalSpy saved(&saver, &ProjectSaver::saved);
        for (const char* name : {"B", "Be", "Bee", "Bees"}) {
            saver.schedule(named(QLatin1String(name)));
            QTest::qWait(20); // typing, faster than the debounce
        }
        // The four waits of 20 ms end about 80 ms after the first schedule, still inside the 100
        // ms delay, so nothing may have been written yet.
        QVERIFY(m_store->names().isEmpty());
        QVERIFY(saved.wait(2000));
        QCOMPARE(m_store->names(), QStringList{"Bees"});
        QVERIFY(m_store->threads().first() != QThread::currentThread());
        QCOMPARE(saved.first().first().toString(), QStringLiteral("proj_1"));
        QCOMPARE(m_store->load().first().name, QStringLiteral("Bees"));
    }

    void flushWritesAtOnceAndInOrder() {
        // The delay of ten seconds is far above the five seconds allowed below, so the test passes
        // only if flush doesn't wait for it.
        ProjectSaver saver(*m_store, 10s);
        QElapsedTimer elapsed;
        elapsed.start();
        saver.schedule(named(QStringLiteral("first")));
        saver.flush();
        saver.schedule(named(QStringLiteral("second")));
        saver.flush();
        saver.flush(); // nothing scheduled: no write
        saver.waitForWrites();
        QVERIFY(elapsed.elapsed() < 5000);
        // Two names for three flushes: both edits are written separately and in order, and the
        // empty flush adds nothing.
        QCOMPARE(m_store->names(), (QStringList{"first", "second"}));
        QCOMPARE(m_store->load().first().name, QStringLiteral("second"));
    }

    void aFailedWriteIsTold() {
        m_store->failWith = QStringLiteral("No space left on device");
        ProjectSaver saver(*m_store, 10ms);
        QSignalSpy failed(&saver, &ProjectSaver::failed);
        saver.schedule(named(QStringLiteral("x")));
        QVERIFY(failed.wait(2000));
        QCOMPARE(failed.first().at(0).toString(), QStringLiteral("proj_1"));
        QCOMPARE(failed.first().at(1).toString(), QStringLiteral("No space left on device"));
    }

    void goingAwayWritesWhatIsScheduled() {
        {
            ProjectSaver saver(*m_store, 10s);
            saver.schedule(named(QStringLiteral("last edit")));
        }
        // The saver was destroyed long before its ten seconds were over, so its destructor has to
        // write the waiting edit and finish before it returns.
        QCOMPARE(m_store->load().first().name, QStringLiteral("last edit"));
    }
};

QTEST_GUILESS_MAIN(TestProjectSaver)
#include "tst_project_saver.moc"
