#include "platform/ini_preferences.h"
#include "projects/project_store.h"
#include "support/fixed_clock.h"
#include "support/isolated_environment.h"
#include "support/memory_preferences.h"

#include <QTest>

#include <memory>

using namespace corvena;

namespace {

StudioProject project(const QString& id, const QString& updatedAt) {
    StudioProject p;
    p.id = id;
    p.name = QStringLiteral("Project ") + id;
    p.updatedAt = updatedAt;
    return p;
}

QStringList ids(const QList<StudioProject>& projects) {
    QStringList result;
    for (const StudioProject& p : projects)
        result << p.id;
    return result;
}

} // namespace

class TestProjectStore : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::IsolatedEnvironment> m_env;
    std::unique_ptr<IniPreferences> m_preferences;
    test::FixedClock m_clock;

    ProjectStore store() { return ProjectStore(*m_preferences, m_clock); }
    void storeText(const QString& text) {
        m_preferences->setValue(QStringLiteral("projects"), text);
    }

private Q_SLOTS:
    void init() {
        m_env = std::make_unique<test::IsolatedEnvironment>();
        m_preferences = std::make_unique<IniPreferences>();
    }
    void cleanup() {
        m_preferences.reset();
        m_env.reset();
    }

    void unreadableStoresLoadEmpty_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("object") << R"({"id": "a"})";
        QTest::newRow("not json") << "projects, lost";
        QTest::newRow("truncated") << R"([{"id": "a", "name": )";
        QTest::newRow("one bad project") << R"([{"id": "a"}, {"id": 7}])";
        QTest::newRow("empty text") << "";
    }
    void unreadableStoresLoadEmpty() {
        QFETCH(QString, text);
        storeText(text);
        QVERIFY(store().load().isEmpty());
    }

    void loadKeepsObjectsAndSortsNewestFirst() {
        QVERIFY(store().load().isEmpty()); // no key at all
        storeText(QStringLiteral(
            R"([3, "x", {"id": "old", "updatedAt": "2024-05-01T10:00:00.000"}, null,
                {"id": "blank"}, {"id": "new", "updatedAt": "2024-05-02T09:00:00.000"},
                {"id": "tie", "updatedAt": "2024-05-01T10:00:00.000"}])"));
        QCOMPARE(ids(store().load()), (QStringList{"new", "old", "tie", "blank"}));
    }

    void saveReplacesByIdAndPutsTheProjectFirst() {
        ProjectStore projects = store();
        projects.save(project("a", "2024-05-01T10:00:00"));
        projects.save(project("b", "2024-05-02T10:00:00"));
        StudioProject renamed = project("a", "2024-05-01T08:00:00");
        renamed.name = QStringLiteral("Renamed");
        projects.save(renamed);

        // Stored with the saved project first, even though it is older.
        const Json stored = Json::parse(m_preferences->value("projects")->toStdString());
        QCOMPARE(stored.size(), size_t(2));
        QCOMPARE(stored[0]["name"].get<std::string>(), std::string("Renamed"));

        const QList<StudioProject> loaded = projects.load();
        QCOMPARE(ids(loaded), (QStringList{"b", "a"}));
        QCOMPARE(loaded[1], renamed);
    }

    void keepsTheNewest24() {
        ProjectStore projects = store();
        for (int i = 0; i < 24; ++i)
            projects.save(
                project(QStringLiteral("p%1").arg(i),
                        QStringLiteral("2024-05-01T10:%1").arg(i, 2, 10, QLatin1Char('0'))));
        QCOMPARE(projects.load().size(), 24);

        projects.save(project("new", "2024-06-01T10:00"));
        const QStringList loaded = ids(projects.load());
        QCOMPARE(loaded.size(), 24);
        QCOMPARE(loaded.first(), QStringLiteral("new"));
        QVERIFY(!loaded.contains(QStringLiteral("p0"))); // the oldest dropped
        QVERIFY(loaded.contains(QStringLiteral("p1")));
    }

    void saveSetsAsideAnUnreadableList() {
        const QString unreadable = QStringLiteral(R"([{"id": "a"}, {"id": 7, "name": "keep me"}])");
        storeText(unreadable);
        ProjectStore projects = store();
        projects.save(project("fresh", "2024-05-01T10:00"));

        QCOMPARE(m_preferences->value(QStringLiteral("projects_unreadable")), unreadable);
        QCOMPARE(ids(projects.load()), QStringList{"fresh"});

        // A later save of a readable list keeps nothing more.
        projects.save(project("second", "2024-05-01T11:00"));
        QCOMPARE(ids(projects.load()), (QStringList{"second", "fresh"}));

        // Unreadable again: the first key is taken, so a timestamped one holds the new text.
        const QString other = QStringLiteral("not json at all");
        storeText(other);
        projects.save(project("third", "2024-05-01T12:00"));
        QCOMPARE(m_preferences->value(QStringLiteral("projects_unreadable")), unreadable);
        QCOMPARE(
            m_preferences->value(QStringLiteral("projects_unreadable_%1").arg(m_clock.nowMicros())),
            other);
        QCOMPARE(ids(projects.load()), QStringList{"third"});
    }

    void nothingIsOverwrittenWhenTheSetAsideFails() {
        // A preferences store that refuses writes under the set-aside key.
        class RefusingPreferences final : public test::MemoryPreferences {
        public:
            bool setValue(const QString& key, const QString& value) override {
                return !key.startsWith(QStringLiteral("projects_unreadable")) &&
                       MemoryPreferences::setValue(key, value);
            }
        } refusing;
        refusing.setValue(QStringLiteral("projects"), QStringLiteral("[oops"));
        ProjectStore(refusing, m_clock).save(project("a", ""));
        QCOMPARE(refusing.value(QStringLiteral("projects")), QStringLiteral("[oops"));
    }
};

QTEST_GUILESS_MAIN(TestProjectStore)
#include "tst_project_store.moc"
