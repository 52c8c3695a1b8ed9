#include "models/sample_plan.h"
#include "paint/app_theme.h"
#include "platform/clock.h"
#include "projects/project_saver.h"
#include "projects/project_store.h"
#include "support/fixture_projects.h"
#include "support/settle.h"
#include "support/ui_world.h"
#include "tools/provider_manager.h"
#include "ui/home/capability_grid.h"
#include "ui/home/home_screen.h"
#include "ui/home/project_row.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/icon_glyph.h"
#include "ui/widgets/status_pill.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace corvena;
using namespace std::chrono_literals;

namespace {

// One world, its shell and the screen on top, in the order each needs the one before it.
struct Home {
    test::UiWorld world;
    std::unique_ptr<ShellState> shell;
    std::unique_ptr<HomeScreen> home;

    // The callback runs while home is still null, so it may use world and shell but not get().
    explicit Home(std::function<void(Home&)> before = {}) {
        shell = world.shell(test::UiWorld::account());
        if (before)
            before(*this);
        home = std::make_unique<HomeScreen>(*shell, world.context());
        home->resize(1000, 900);
        home->show();
    }
    // The screen goes first, while the shell and world it was built on still exist.
    ~Home() { home.reset(); }
    // Null when no widget has both the name and the type T. With the default QWidget the name
    // alone decides.
    template <typename T = QWidget> T* get(const QString& name) const {
        return home->findChild<T*>(name);
    }
    // Counts requests since the server started whose path matches exactly, repeats included.
    int requestsTo(const QByteArray& path) const {
        int count = 0;
        for (const auto& request : world.server.requests())
            count += request.path() == path ? 1 : 0;
        return count;
    }
    // Says only that no probe is under way, not how many have run; startProbesTwice therefore
    // pairs it with a request count.
    bool probed() const { return !shell->provider().probing(); }
    // Sends real key events, so the text is added to what the field already holds.
    void typeBrief(const QString& text) { QTest::keyClicks(get<QLineEdit>("brief"), text); }
};

// The id comes from the stage: 3 gives proj_13 and -1 gives proj_9. Two calls with the same stage
// thus describe the same project, which the rename test relies on, while different stages give
// separate rows.
StudioProject projectAt(int stage, bool rendered, int scenes) {
    StudioProject project;
    project.id = QStringLiteral("proj_%1").arg(stage + 10);
    project.name = QStringLiteral("Project");
    // localIso takes microseconds, hence the milliseconds times 1000. The current time is what
    // makes a row read "just now".
    project.updatedAt = Clock::localIso(QDateTime::currentMSecsSinceEpoch() * 1000);
    project.stage = stage;
    // The first scenes of the sample plan; mid stops at the plan's end if more are asked for.
    project.scenes = samplePlan().mid(0, scenes);
    // No file is created at this path. A test that needs one on disk replaces the entry, as
    // rowsByKeyboard does.
    if (rendered)
        project.renders = {KeptRender{.path = QStringLiteral("/tmp/renders/p.mp4")}};
    return project;
}

// Reads the full name, not the shortened text a narrow label may paint. A missing row gives an
// empty string, so this can be polled while the list is being rebuilt.
QString rowName(const Home& h, const QString& id) {
    auto* row = h.get<ProjectRow>(QStringLiteral("project_") + id);
    return row ? row->findChild<ElidedLabel*>(QStringLiteral("name"))->fullText() : QString();
}

} // namespace

class TstHomeScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void headerAndSettings() {
        Home h;
        QCOMPARE(h.get<QLabel>("title")->text(), QStringLiteral("Corvena Studio"));
        QCOMPARE(h.get<QLabel>("title")->font().pixelSize(), 24);
        QCOMPARE(h.get<QLabel>("subtitle")->text(),
                 QStringLiteral("AI-orchestrated video production"));
        QCOMPARE(h.get<QLineEdit>("brief")->placeholderText(),
                 QStringLiteral("Describe your video — e.g. \"a 30s explainer on black holes\""));
        // Only the shell's state is checked, since no window is there to swap the page.
        QTest::mouseClick(h.get<QPushButton>("settings"), Qt::LeftButton);
        QCOMPARE(h.shell->view(), AppView::settings);
    }

    void emptyListSaysHowToStart() {
        Home h;
        auto* empty = h.get("noProjects");
        QVERIFY(empty);
        QCOMPARE(
            empty->findChild<QLabel*>()->text(),
            QStringLiteral("No projects yet — describe a video above to start your first one."));
    }

    // The stage picks the word: 9 is publish, 2 is scene_plan, and -1, below the first index,
    // reads idea. The movie icon goes with the rendered project and the note icon with the others.
    void rowsShowCountStageAndRender_data() {
        QTest::addColumn<int>("stage");
        QTest::addColumn<bool>("rendered");
        QTest::addColumn<int>("scenes");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("icon");
        QTest::newRow("stage 9, rendered") << 9 << true << 5 << "5 scenes · publish · just now"
                                           << "movie";
        QTest::newRow("stage -1") << -1 << false << 3 << "3 scenes · idea · just now"
                                  << "note";
        QTest::newRow("stage 2") << 2 << false << 4 << "4 scenes · scene_plan · just now"
                                 << "note";
    }
    void rowsShowCountStageAndRender() {
        QFETCH(int, stage);
        QFETCH(bool, rendered);
        QFETCH(int, scenes);
        const StudioProject project = projectAt(stage, rendered, scenes);
        // Saved before the screen is built, so the row is already in its first list and no wait is
        // needed.
        Home h([&](Home& self) { self.shell->projects().save(project); });
        auto* row = h.get(QStringLiteral("project_") + project.id);
        QVERIFY(row);
        QTEST(row->findChild<QLabel*>(QStringLiteral("detail"))->text(), "detail");
        QTEST(row->findChild<IconGlyph*>(QStringLiteral("icon"))->name(), "icon");
        QVERIFY(row->findChild<IconGlyph*>(QStringLiteral("chevron")));
        auto* play = row->findChild<QToolButton*>(QStringLiteral("playRender"));
        // The play button exists only for a project with a render; it is absent, not disabled,
        // otherwise.
        QCOMPARE(play != nullptr, rendered);
        if (play) {
            QCOMPARE(play->toolTip(), QStringLiteral("Play render"));
            QTest::mouseClick(play, Qt::LeftButton);
            QCOMPARE(h.world.desktop.opened, QStringList{QStringLiteral("/tmp/renders/p.mp4")});
            // The click on Play must stop at the button: passed on to the row, it would open the
            // studio.
            QCOMPARE(h.shell->view(), AppView::home);
        }
        // The point is given because a click without one lands in the row's centre.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(80, 10));
        QCOMPARE(h.shell->view(), AppView::studio);
        QCOMPARE(h.shell->projectId(), project.id);
    }

    // The fixtures' times are counted back from the clock's now, so the ages stay at 5 minutes, 1
    // hour and 2 days whenever the test runs.
    void projectsNewestFirstWithRelativeTimes() {
        Home h([](Home& self) {
            for (const StudioProject& project :
                 test::fixtureProjects(self.world.services->clock().nowMicros()))
                self.shell->projects().save(project);
        });
        // The labels come back in the order of the widget tree, and the comparison below takes
        // that as the order of the rows.
        const auto rows = h.get("projects")->findChildren<QLabel*>(QStringLiteral("detail"));
        QStringList details;
        for (QLabel* label : rows)
            details.append(label->text());
        QCOMPARE(details, (QStringList{QStringLiteral("5 scenes · publish · 5m ago"),
                                       QStringLiteral("4 scenes · scene_plan · 1h ago"),
                                       QStringLiteral("5 scenes · edit · 2d ago")}));
    }

    // The studio's last write ends after the home view is shown: the list follows it.
    void aWriteThatEndsLaterReachesTheList() {
        Home h;
        QVERIFY(h.get("projects")->findChildren<QLabel*>(QStringLiteral("detail")).isEmpty());
        // The flush asks for the scheduled write at once, but the row is still waited for, as the
        // write may end after the call returns.
        h.shell->projectSaver().schedule(projectAt(3, false, 4));
        h.shell->projectSaver().flush();
        QVERIFY(QTest::qWaitFor(
            [&] {
                return h.get("projects")->findChildren<QLabel*>(QStringLiteral("detail")).size() ==
                       1;
            },
            5000));
    }

    // Another process's store writes into the same folder: Home follows it without a restart,
    // a new project and a renamed one (the number of projects unchanged) alike.
    void anotherProcesssProjectsAppearOnHome() {
        Home h([](Home& self) { self.shell->projects().save(projectAt(3, false, 4)); });
        // A second store on the same folder plays the other process. It bypasses the shell's own
        // store, so Home can learn of the change only from the folder.
        ProjectStore other(h.world.services->preferences(), h.world.services->clock(),
                           ProjectStore::defaultDataFolder());
        // The same stage gives the same id, proj_13, so this save replaces the project and the row
        // count stays at one.
        StudioProject renamed = projectAt(3, false, 4);
        renamed.name = QStringLiteral("Bees, renamed elsewhere");
        // A successful save returns a value that tests false.
        QVERIFY(!other.save(renamed));
        QVERIFY(test::settleUntil([&] { return rowName(h, renamed.id) == renamed.name; }));
        // Stage 5 gives proj_15, a new id and so a second row.
        StudioProject added = projectAt(5, false, 2);
        QVERIFY(!other.save(added));
        QVERIFY(test::settleUntil([&] { return h.get<ProjectRow>("project_" + added.id); }));
    }

    // A row is one Tab stop: arrows walk the list, F2 renames in place, Delete asks first and
    // removes the project with its render, Return opens.
    void rowsByKeyboard() {
        QString renderFile;
        Home h([&](Home& self) {
            StudioProject first = projectAt(3, true, 4);
            renderFile = self.shell->projects().rendersFolder() + QStringLiteral("/p.mp4");
            // The renders folder may not exist yet, and QFile does not create missing folders.
            QDir().mkpath(self.shell->projects().rendersFolder());
            QFile video(renderFile);
            QVERIFY(video.open(QIODevice::WriteOnly));
            // Points the project at the file just made, so the deletion further down can be seen
            // on disk.
            first.renders = {KeptRender{.path = renderFile}};
            self.shell->projects().save(first);
            StudioProject older = projectAt(4, false, 2);
            // One minute older, in microseconds, so proj_14 sorts below proj_13 and Down leads
            // from the first to the second.
            older.updatedAt = Clock::localIso((QDateTime::currentMSecsSinceEpoch() - 60000) * 1000);
            self.shell->projects().save(older);
        });
        auto* first = h.get<ProjectRow>(QStringLiteral("project_proj_13"));
        auto* second = h.get<ProjectRow>(QStringLiteral("project_proj_14"));
        QVERIFY(first && second);
        QCOMPARE(first->focusPolicy(), Qt::StrongFocus);
        // A widget has keyboard focus only in the active window, so the focus checks need this
        // first.
        h.home->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h.home.get()));
        // The brief takes the first focus. Waiting for it keeps a late focus change from pulling
        // it off the row set below.
        QVERIFY(test::settleUntil([&] { return h.get("brief")->hasFocus(); }));
        QCOMPARE(first->accessibleName(), QStringLiteral("Open project Project"));
        first->setFocus();
        QTest::keyClick(first, Qt::Key_Down);
        QVERIFY(second->hasFocus());
        QTest::keyClick(second, Qt::Key_Up);
        QVERIFY(first->hasFocus());

        QTest::keyClick(first, Qt::Key_F2);
        auto* field = first->findChild<QLineEdit*>(QStringLiteral("renameField"));
        QVERIFY(field->hasFocus());
        // Nothing is cleared before typing, yet the stored name must be just this text, so the old
        // name has to be selected or gone when the field opens.
        QTest::keyClicks(field, QStringLiteral("Why bees matter"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(h.shell->view(), AppView::home); // the Return was the rename's, not an open
        // The store holds the new name at once, while the row shows it only after the list is
        // rebuilt, hence the wait that follows.
        QCOMPARE(h.shell->projects().read(QStringLiteral("proj_13"))->name,
                 QStringLiteral("Why bees matter"));
        QVERIFY(test::settleUntil(
            [&] { return rowName(h, QStringLiteral("proj_13")) == "Why bees matter"; }));
        // The rebuild may have deleted the old row widget, so the pointer is fetched again before
        // use.
        first = h.get<ProjectRow>(QStringLiteral("project_proj_13"));
        QVERIFY(first->hasFocus()); // the rebuilt list keeps the focus on the project

        // Escape and Cancel keep it; the question's first focus is on Cancel.
        QTest::keyClick(first, Qt::Key_Delete);
        // With the focus on Cancel, a Space or Return pressed too early keeps the project.
        auto* cancel = first->findChild<QPushButton*>(QStringLiteral("cancelDelete"));
        QVERIFY(cancel->hasFocus());
        QCOMPARE(first->findChild<QLabel*>(QStringLiteral("deleteText"))->text(),
                 QStringLiteral("Delete this project and its renders?"));
        QTest::keyClick(cancel, Qt::Key_Space);
        QVERIFY(first->hasFocus());
        QVERIFY(h.shell->projects().read(QStringLiteral("proj_13")));
        // Asking again after a Cancel must work on the same row, since nothing was stored and its
        // pointer still holds.
        QTest::keyClick(first, Qt::Key_Delete);
        QTest::keyClick(first->findChild<QPushButton*>(QStringLiteral("confirmDelete")),
                        Qt::Key_Space);
        // Project and render file are gone as soon as the key is handled; only the row's removal
        // is waited for.
        QVERIFY(!h.shell->projects().read(QStringLiteral("proj_13")));
        QVERIFY(!QFile::exists(renderFile));
        QVERIFY(test::settleUntil(
            [&] { return !h.get<ProjectRow>(QStringLiteral("project_proj_13")); }));
        second = h.get<ProjectRow>(QStringLiteral("project_proj_14"));
        QVERIFY(second->hasFocus()); // the row that took its place

        // Space opens too, as on any button a reader announces.
        QTest::keyClick(second, Qt::Key_Space);
        QCOMPARE(h.shell->view(), AppView::studio);
        QCOMPARE(h.shell->projectId(), QStringLiteral("proj_14"));
    }

    // The context menu holds the row's actions; Duplicate stores a copy under a new id.
    void theContextMenuDuplicates() {
        Home h([](Home& self) { self.shell->projects().save(projectAt(3, false, 4)); });
        auto* row = h.get<ProjectRow>(QStringLiteral("project_proj_13"));
        // Under this policy Qt builds the context menu from the widget's actions, so their order
        // and texts are those of the menu.
        QCOMPARE(row->contextMenuPolicy(), Qt::ActionsContextMenu);
        QStringList texts;
        for (QAction* action : row->actions())
            texts << action->text();
        QCOMPARE(texts, (QStringList{QStringLiteral("Open"), QStringLiteral("Rename"),
                                     QStringLiteral("Duplicate"), QStringLiteral("Delete…")}));
        // Triggered directly, so no popup has to be opened and closed.
        row->findChild<QAction*>(QStringLiteral("duplicateAction"))->trigger();
        QVERIFY(test::settleUntil(
            [&] { return h.get("projects")->findChildren<ProjectRow*>().size() == 2; }));
        // Two entries in the store show that the copy has its own id and did not overwrite the
        // original. The copy is listed first.
        QStringList names;
        for (const StudioProject& project : h.shell->projects().load())
            names << project.name;
        QCOMPARE(names, (QStringList{QStringLiteral("Project (copy)"), QStringLiteral("Project")}));
    }

    // Empty notes drop the separator along with the text. An empty url keeps the banner but turns
    // Download off. The raw strings keep their backslashes, and JSON reads each escaped slash as a
    // plain one, as the address opened below shows.
    void updateBanner_data() {
        QTest::addColumn<QByteArray>("manifest");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("download");
        QTest::newRow("notes")
            << QByteArray(R"({"version":"1.2.0","url":"https:\/\/x/d","notes":"Faster"})")
            << "Version 1.2.0 is available · Faster" << true;
        QTest::newRow("empty notes")
            << QByteArray(R"({"version":"1.2.0","url":"https:\/\/x/d","notes":""})")
            << "Version 1.2.0 is available" << true;
        QTest::newRow("no url") << QByteArray(R"({"version":"2.0.0","url":""})")
                                << "Version 2.0.0 is available" << false;
    }
    void updateBanner() {
        QFETCH(QByteArray, manifest);
        QFETCH(bool, download);
        // The manifest is scripted before the screen is built, so the check finds it when it asks.
        Home h([&](Home& self) {
            self.world.server.answer("/version.json", test::TestHttpServer::json(200, manifest));
        });
        // The banner widget exists from the start and is only hidden, so its visibility is polled
        // and not its presence.
        QVERIFY(test::settleUntil([&] { return h.get("updateBanner")->isVisible(); }));
        QTEST(h.get<QLabel>("updateText")->text(), "text");
        auto* button = h.get<QPushButton>("download");
        QCOMPARE(button->isEnabled(), download);
        // A click on a disabled button does nothing, so there is no opened address to compare in
        // that row.
        if (download) {
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(h.world.desktop.urls, QStringList{QStringLiteral("https://x/d")});
        }
    }

    void noBannerForTheSameVersionOrAFailedCheck() {
        Home h([](Home& self) {
            self.world.server.answer("/version.json",
                                     test::TestHttpServer::json(200, R"({"version":"1.1.1"})"));
        });
        // That something does not appear can be checked only after it had its chance: two requests
        // must have arrived, and the pause then leaves time for the replies to be handled.
        QVERIFY(h.world.server.waitForRequests(2));
        QTest::qWait(100);
        QVERIFY(!h.get("updateBanner")->isVisible());
    }

    // Three spaces count as no brief: the project gets the fallback name, the shell's brief stays
    // unset and the chat path is not called. The view changes within the key press, so nothing is
    // waited for.
    void blankBriefOpensTheSamplePlanWithoutAskingTheAgent() {
        Home h;
        h.typeBrief(QStringLiteral("   "));
        QTest::keyClick(h.get<QLineEdit>("brief"), Qt::Key_Return);
        QCOMPARE(h.shell->view(), AppView::studio);
        QCOMPARE(h.shell->projectName(), QStringLiteral("Untitled video"));
        QVERIFY(!h.shell->brief());
        QCOMPARE(h.requestsTo("/api/chat"), 0);
    }

    void planningShowsItselfThenOpensTheSamplePlanWhenTheAgentFails() {
        Home h([](Home& self) {
            // The delay holds the planning state long enough for the checks after the click; the
            // 500 then forces the fallback.
            self.world.server.answer("/api/chat", {.status = 500, .body = "{}", .delay = 300ms});
        });
        h.typeBrief(QStringLiteral("how bees talk to each other"));
        QTest::mouseClick(h.get<QPushButton>("create"), Qt::LeftButton);
        auto* create = h.get<QPushButton>("create");
        QVERIFY(create->text().contains(QStringLiteral("Planning…")));
        // With the button and the field off, a second plan cannot be started while one is running.
        // Settings stays within reach.
        QVERIFY(!create->isEnabled());
        QVERIFY(!h.get("brief")->isEnabled());
        QVERIFY(h.get("settings")->isEnabled());
        QVERIFY(test::settleUntil([&] { return h.shell->view() == AppView::studio; }));
        // Unlike the blank case, the fallback keeps the user's words, both as the project's name
        // and as its brief, although the scenes are the sample ones.
        QCOMPARE(h.shell->projectName(), QStringLiteral("how bees talk to each other"));
        QCOMPARE(h.shell->scenes(), samplePlan());
        QCOMPARE(h.shell->brief(), QStringLiteral("how bees talk to each other"));
    }

    void pillsFollowTheProbe_data() {
        QTest::addColumn<bool>("agentUp");
        QTest::newRow("agent up") << true;
        QTest::newRow("agent down") << false;
    }
    void pillsFollowTheProbe() {
        QFETCH(bool, agentUp);
        Home h([&](Home& self) {
            // Left out in the second row, so the probe finds no agent.
            if (agentUp)
                self.world.agentUp();
        });
        // Before the first probe the media half is unknown, so Start is offered.
        QVERIFY(h.get("startEngine")->isVisible());
        // The colours mean something only once a probe has ended. A missing agent shows as muted,
        // and the media pill is the same in both rows because it does not depend on the agent.
        QVERIFY(test::settleUntil([&] { return h.probed(); }));
        const AppTheme& theme = AppTheme::dark();
        QCOMPARE(h.get<StatusPill>("agentPill")->color(),
                 agentUp ? theme.success : theme.textMuted);
        // espeak-ng and FFmpeg are installed here, so the media half is up and Start goes.
        QCOMPARE(h.get<StatusPill>("mediaPill")->color(), theme.success);
        QVERIFY(!h.get("startEngine")->isVisible());
    }

    void startProbesTwice() {
        Home h;
        // The click comes before the first probe has ended. Counting to 3 shows that none was
        // dropped or merged, and probed() that the last has finished too.
        QTest::mouseClick(h.get<QPushButton>("startEngine"), Qt::LeftButton);
        // One probe at start-up, then Start's two, one after the other.
        QVERIFY(test::settleUntil([&] { return h.requestsTo("/api/tags") == 3 && h.probed(); }));
    }

    void capabilityGridThreeColumnsOfWideCards() {
        Home h;
        auto* grid = h.get<CapabilityGrid>("capabilities");
        const auto& cards = grid->cards();
        QCOMPARE(cards.size(), 5);
        const QRect first = cards[0]->geometry();
        const QRect second = cards[1]->geometry();
        // QRect's right() is the last column inside, one less than left plus width, hence the
        // extra 1: a card at 0 with width 300 ends at 299, and 312 - 299 - 1 is 12.
        QCOMPARE(second.left() - first.right() - 1, 12);
        // Whole pixels rarely give exactly 2.6: a width of 300 with a height of 115 gives about
        // 2.609, within the tolerance.
        QVERIFY(qAbs(first.width() / double(first.height()) - 2.6) < 0.05);
        // The fourth card starts a new line under the first, which is what shows that there are
        // three columns.
        QCOMPARE(cards[3]->geometry().left(), first.left());
        QCOMPARE(cards[3]->geometry().top() - first.bottom() - 1, 12);
        // Takes for granted that the card has a label of that name; the result of the search is
        // used unchecked.
        auto text = [&](int card, const char* name) {
            return cards[card]->findChild<QLabel*>(QString::fromLatin1(name))->text();
        };
        QCOMPARE(text(0, "state"), QStringLiteral("Ready"));
        QCOMPARE(text(2, "state"), QStringLiteral("Roadmap"));
        // The glyph is created only for a card that runs on the device, so its absence is the
        // check for the roadmap card.
        QVERIFY(cards[1]->findChild<IconGlyph*>(QStringLiteral("onDevice")));
        QVERIFY(!cards[2]->findChild<IconGlyph*>(QStringLiteral("onDevice")));
        QCOMPARE(cards[1]->findChild<QLabel*>(QStringLiteral("description"))->toolTip(),
                 QStringLiteral("espeak-ng · on-device"));
    }
};

// Supplies main with a QApplication, which the widgets need, and runs the slots in the order they
// are declared.
QTEST_MAIN(TstHomeScreen)
#include "tst_home_screen.moc"
