/*
 * Runs the project store against real files and a real preferences file in a fresh environment for
 * each test. One group of tests puts an old-style list under the "projects" key and checks how a
 * load moves it into one JSON file per project; the others save and load directly and check order,
 * the limit of 24, failures and leftovers. The binary also serves as its own second process: main
 * looks for an environment variable and, if it is set, saves projects and exits without running
 * any test.
 */
#include "platform/ini_preferences.h"
#include "projects/project_store.h"
#include "support/file_size_limit.h"
#include "support/fixed_clock.h"
#include "support/isolated_environment.h"
#include "support/memory_preferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <memory>

using namespace corvena;

namespace {

// The name follows from the id, so a test can tell an untouched project ("Project a") from one it
// renamed.
StudioProject project(const QString& id, const QString& updatedAt) {
    StudioProject p;
    p.id = id;
    p.name = QStringLiteral("Project ") + id;
    p.updatedAt = updatedAt;
    return p;
}

// Keeps the order of the list, which lets tests check sorting with a plain comparison.
QStringList ids(const QList<StudioProject>& projects) {
    QStringList result;
    for (const StudioProject& p : projects)
        result << p.id;
    return result;
}

// The second process of twoProcessesKeepEachOthersProjects: saves its own projects into the
// store of the environment it was started in, each after a load, as the studio does.
constexpr const char* childVariable = "PROJECT_STORE_CHILD";
// Returns the process's exit code: 0 when all saves worked, 1 at the first failure. The data
// folder is the default one, so it comes from the environment the parent passes on.
int saveAsChild(const QString& prefix) {
    IniPreferences preferences;
    test::FixedClock clock;
    ProjectStore store(preferences, clock, ProjectStore::defaultDataFolder());
    for (int i = 0; i < 10; ++i) {
        store.load();
        // The counter is padded to two digits, so i = 3 gives "2024-05-01T10:00:03" and the times
        // sort as text.
        const QString at = QStringLiteral("2024-05-01T10:00:%1").arg(i, 2, 10, QLatin1Char('0'));
        // save returns a failure text or nothing, so a true result means it failed.
        if (store.save(project(prefix + QString::number(i), at)))
            return 1;
        // The second save has the same id and must replace the first. Each child thus makes 20
        // saves but leaves 10 projects, all named "edited".
        StudioProject edited = project(prefix + QString::number(i), at);
        edited.name = QStringLiteral("edited");
        if (store.save(edited))
            return 1;
    }
    return 0;
}

} // namespace

class TestProjectStore : public QObject {
    Q_OBJECT

private:
    // Declared before the preferences so that it outlives them if the members are destroyed
    // without cleanup.
    std::unique_ptr<test::IsolatedEnvironment> m_env;
    std::unique_ptr<IniPreferences> m_preferences;
    test::FixedClock m_clock;

    // A new store on each call, so a test that calls this twice checks what was kept in the files
    // and preferences, not in the object.
    ProjectStore store() { return ProjectStore(*m_preferences, m_clock, m_env->dataHome()); }
    void storeText(const QString& text) {
        m_preferences->setValue(QStringLiteral("projects"), text);
    }
    QString projectsFolder() { return m_env->dataHome() + QStringLiteral("/projects"); }
    // The names come sorted. A folder called b.json does not count, because QDir::Files lists
    // plain files only.
    QStringList files() {
        return QDir(projectsFolder()).entryList({QStringLiteral("*.json")}, QDir::Files);
    }

private Q_SLOTS:
    void init() {
        m_env = std::make_unique<test::IsolatedEnvironment>();
        // The preferences are given no path, so they are made after the environment is set up and
        // dropped before it goes.
        m_preferences = std::make_unique<IniPreferences>();
    }
    void cleanup() {
        m_preferences.reset();
        m_env.reset();
    }

    // The last row holds one good project and one whose id is a number: a single wrong object is
    // enough to set the whole list aside, "a" included.
    void unreadableOldListsAreSetAside_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("object") << R"({"id": "a"})";
        QTest::newRow("not json") << "projects, lost";
        QTest::newRow("truncated") << R"([{"id": "a", "name": )";
        QTest::newRow("one bad project") << R"([{"id": "a"}, {"id": 7}])";
    }
    void unreadableOldListsAreSetAside() {
        QFETCH(QString, text);
        storeText(text);
        QVERIFY(store().load().isEmpty());
        // The text is kept exactly as it was under another key, so nothing the user had is lost,
        // and the old key is gone so the next load does not try it again.
        QCOMPARE(m_preferences->value(QStringLiteral("projects_unreadable")), text);
        QVERIFY(!m_preferences->contains(QStringLiteral("projects")));
    }

    void theOldListMovesIntoFilesWhole() {
        QVERIFY(store().load().isEmpty()); // no key, no folder
        // Of the eight entries, 3, "x" and null are no objects and are dropped without spoiling
        // the list; the other five become projects.
        storeText(QStringLiteral(
            R"([3, "x", {"id": "old", "updatedAt": "2024-05-01T10:00:00.000"}, null,
                {"id": "blank"}, {"id": "new", "updatedAt": "2024-05-02T09:00:00.000"},
                {"id": "tie", "updatedAt": "2024-05-01T10:00:00.000"},
                {"id": "../../escape", "updatedAt": "2024-04-01T10:00:00.000"}])"));
        const QStringList loaded = ids(store().load());
        QCOMPARE(loaded.first(), QStringLiteral("new"));
        // Compared as a set because "old" and "tie" have the same time and their order is left
        // open. Only the newest at the front and the undated "blank" at the end are fixed.
        QCOMPARE(QSet<QString>(loaded.begin(), loaded.end()),
                 (QSet<QString>{"new", "old", "tie", "blank", "../../escape"}));
        QCOMPARE(loaded.last(), QStringLiteral("blank"));
        QCOMPARE(files().size(), 5); // an id that is a path is hashed into a name
        QVERIFY(!m_preferences->contains(QStringLiteral("projects")));
        QVERIFY(QDir(m_env->dataHome()).entryList(QDir::Files).isEmpty());

        // Moved once: a window whose preferences still hold the key brings nothing back.
        test::MemoryPreferences stale;
        stale.setValue(QStringLiteral("projects"), QStringLiteral(R"([{"id": "gone"}])"));
        // The stale list is not read into the result, yet its key is removed as well, so it cannot
        // come up again.
        QVERIFY(!ids(ProjectStore(stale, m_clock, m_env->dataHome()).load()).contains("gone"));
        QVERIFY(!stale.contains(QStringLiteral("projects")));
    }

    void theOldKeyStaysUntilEveryProjectIsWritten() {
        storeText(
            QStringLiteral(R"([{"id": "a", "updatedAt": "2"}, {"id": "b", "updatedAt": "1"}])"));
        // b's file cannot be written: a folder stands where it goes.
        QVERIFY(QDir().mkpath(projectsFolder() + QStringLiteral("/b.json")));
        // Only what reached a file is loaded. The key stays because b exists nowhere else yet.
        QCOMPARE(ids(store().load()), QStringList{"a"});
        QVERIFY(m_preferences->contains(QStringLiteral("projects")));

        QVERIFY(QDir(projectsFolder() + QStringLiteral("/b.json")).removeRecursively());
        // The retry writes b and only then drops the key. The order comes from the times: "2"
        // sorts before "1", newest first.
        QCOMPARE(ids(store().load()), (QStringList{"a", "b"}));
        QVERIFY(!m_preferences->contains(QStringLiteral("projects")));
    }

    // The old list is planted after the save, with the same id and an earlier date. The comparison
    // covers whole projects, so neither the older name nor the older time may leak in.
    void aProjectSavedMeanwhileWinsOverTheOldList() {
        ProjectStore projects = store();
        StudioProject newer = project("a", "2024-06-01T10:00");
        newer.name = QStringLiteral("Newer");
        QVERIFY(!projects.save(newer));
        storeText(QStringLiteral(R"([{"id": "a", "name": "Older", "updatedAt": "2024-05-01"}])"));
        QCOMPARE(projects.load(), QList<StudioProject>{newer});
    }

    void saveReplacesByIdAndKeepsTheSavedFirst() {
        ProjectStore projects = store();
        QVERIFY(!projects.save(project("a", "2024-05-01T10:00:00")));
        QVERIFY(!projects.save(project("b", "2024-05-02T10:00:00")));
        StudioProject renamed = project("a", "2024-05-01T08:00:00");
        renamed.name = QStringLiteral("Renamed");
        QVERIFY(!projects.save(renamed));

        const QList<StudioProject> loaded = projects.load();
        // The order follows updatedAt and not the order of saving: "a" was saved last, but its new
        // time of 08:00 on the first is older than b's, so it comes second.
        QCOMPARE(ids(loaded), (QStringList{"b", "a"}));
        QCOMPARE(loaded[1], renamed);
        QCOMPARE(files(), (QStringList{"a.json", "b.json"}));
        // Written by rename: no temporary file is left beside them.
        QCOMPARE(QDir(projectsFolder()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    void keepsTheNewest24AndRemovesTheRendersOfTheRest() {
        ProjectStore projects = store();
        QVERIFY(QDir().mkpath(projects.rendersFolder()));
        const QString ownRender = projects.rendersFolder() + QStringLiteral("/p0.mp4");
        const QString userRender = m_env->root() + QStringLiteral("/mine.mp4");
        for (const QString& path : {ownRender, userRender}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("mp4") == 3);
        }
        // Saves p0 at 10:00 up to p24 at 10:24. The 25th save goes one past the limit and pushes
        // out p0, the oldest.
        for (int i = 0; i < 25; ++i) {
            StudioProject p =
                project(QStringLiteral("p%1").arg(i),
                        QStringLiteral("2024-05-01T10:%1").arg(i, 2, 10, QLatin1Char('0')));
            // p0 owns a file inside the renders folder and p1 one outside it. Both projects are
            // dropped in the course of the test, so both cases are met.
            if (i < 2)
                p.renders = {KeptRender{.path = i == 0 ? ownRender : userRender}};
            QVERIFY(!projects.save(p));
        }
        QVERIFY(!ids(projects.load()).contains(QStringLiteral("p0"))); // the oldest dropped
        QVERIFY(!QFile::exists(ownRender));                            // with its render
        QCOMPARE(files().size(), 24);

        // The saved project stays even when it is older than all the others.
        QVERIFY(!projects.save(project("old", "2020-01-01T10:00")));
        const QStringList loaded = ids(projects.load());
        QCOMPARE(loaded.size(), 24);
        QCOMPARE(loaded.last(), QStringLiteral("old"));
        QVERIFY(!loaded.contains(QStringLiteral("p1")));
        QVERIFY(QFile::exists(userRender)); // a render outside the renders folder is the user's
    }

    void unreadableFilesAreLeftOutAndKept() {
        ProjectStore projects = store();
        QVERIFY(!projects.save(project("good", "2024-05-01")));
        // The id is a number, so the file is valid JSON but no project. It must not stop the good
        // one from loading.
        QFile bad(projectsFolder() + QStringLiteral("/bad.json"));
        QVERIFY(bad.open(QIODevice::WriteOnly) && bad.write("{\"id\": 7}") > 0);
        bad.close();
        QCOMPARE(ids(projects.load()), QStringList{"good"});
        QVERIFY(bad.exists());
    }

    void aFailedSaveSaysWhy() {
        // A file where the data folder should be.
        QFile blocker(m_env->root() + QStringLiteral("/blocked"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The store is pointed at a plain file, so no folder can be made under that path.
        ProjectStore projects(*m_preferences, m_clock, blocker.fileName());
        const std::optional<QString> failed = projects.save(project("a", ""));
        QVERIFY(failed && !failed->isEmpty());

        // Here the data folder is fine but a folder stands where a.json goes. The text expected is
        // the system's own for EISDIR.
        QVERIFY(QDir().mkpath(projectsFolder() + QStringLiteral("/a.json")));
        const std::optional<QString> overFolder = store().save(project("a", ""));
        QVERIFY(overFolder);
        QCOMPARE(*overFolder, QStringLiteral("Is a directory"));
    }

    void aSaveCutShortKeepsTheOldProjectWhole() {
        ProjectStore projects = store();
        QVERIFY(!projects.save(project("a", "2024-05-01T10:00:00")));
        // The new version is far past the file-size limit the save runs under.
        StudioProject longer = project("a", "2024-05-01T11:00:00");
        // 64 Ki characters take at least 65536 bytes in the file, sixteen times the limit.
        longer.name = QString(64 * 1024, QLatin1Char('n'));
        const test::LimitedRun run =
            test::underFileSizeLimit(4096, [&] { return !projects.save(longer); });
        QCOMPARE(run, test::LimitedRun::Refused);
        const QList<StudioProject> loaded = projects.load();
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(loaded.first().name, QStringLiteral("Project a"));
        QCOMPARE(loaded.first().updatedAt, QStringLiteral("2024-05-01T10:00:00"));
        QCOMPARE(QDir(projectsFolder()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"a.json"});
    }

    // The two children make 20 projects together, which stays under the limit of 24, so a missing
    // one means that one process wrote over the other's and not that it was dropped for age.
    void twoProcessesKeepEachOthersProjects() {
        // Two real processes save ten new projects each, at the same time, through the
        // environment's own preferences file and data folder.
        QList<QProcess*> children;
        for (const char* prefix : {"a", "b"}) {
            auto* child = new QProcess(this);
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            // The value is the id prefix, so the children save a0 to a9 and b0 to b9 and do not
            // share an id.
            environment.insert(QString::fromLatin1(childVariable), QString::fromLatin1(prefix));
            child->setProcessEnvironment(environment);
            child->start(QCoreApplication::applicationFilePath(), {});
            children << child;
        }
        // Both are started before the first wait; waiting inside the loop above would run them one
        // after the other.
        for (QProcess* child : children) {
            QVERIFY(child->waitForFinished(30000));
            QCOMPARE(child->exitCode(), 0);
        }
        // Reads the default folder, as the children do, and not the path that store() passes.
        const QList<StudioProject> loaded =
            ProjectStore(*m_preferences, m_clock, ProjectStore::defaultDataFolder()).load();
        QCOMPARE(loaded.size(), 20);
        // A name like "Project a3" here would mean that an earlier version came back over the
        // edited one.
        for (const StudioProject& p : loaded)
            QCOMPARE(p.name, QStringLiteral("edited"));
    }
};

int main(int argc, char** argv) {
    // The child must branch off before the tests start, or it would run this whole suite and start
    // children of its own.
    if (qEnvironmentVariableIsSet(childVariable))
        return saveAsChild(qEnvironmentVariable(childVariable));
    QCoreApplication app(argc, argv);
    TestProjectStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_project_store.moc"
