/*
 * Checks which view the root shows as the account's state changes: loading, sign-in, unreachable
 * or the shell with its pages. Each test scripts a local server's answers and, where needed, a
 * stored token, then builds a RootState and a MainWindow on them and waits for the expected view.
 * Token and answers come first, because building the RootState already starts the token check. The
 * tests then act through the window's controls or the shell state, and compare the view, the
 * stored token and the session.
 */
#include "accounts/account_card_flow.h"
#include "accounts/auth_gate.h"
#include "models/sample_plan.h"
#include "projects/project_store.h"
#include "support/settle.h"
#include "support/ui_world.h"
#include "ui/accounts/account_card.h"
#include "ui/accounts/auth_screen.h"
#include "ui/app/loading_view.h"
#include "ui/app/main_window.h"
#include "ui/app/root_view.h"
#include "ui/app/shell_view.h"
#include "ui/app/unreachable_view.h"
#include "ui/home/home_screen.h"
#include "ui/home/project_row.h"
#include "ui/render/render_dialog.h"
#include "ui/settings/settings_screen.h"
#include "ui/studio/studio_view.h"
#include "ui/studio/top_bar.h"
#include "ui/widgets/spinner.h"

#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace corvena;
using namespace std::chrono_literals;

// World, root and window are locals made in that order in each test, so the window is destroyed
// first and the world last. Tests that click or check visibility show the window beforehand.
class TstRootView : public QObject {
    Q_OBJECT

private:
    // Null when another kind of view is current, so one call both asks which view is shown and
    // fetches it.
    template <typename View> static View* shownAs(MainWindow& window) {
        return qobject_cast<View*>(window.rootView().current());
    }
    // Null until the shell is the current view; waiting for a non-null page is how these tests
    // wait for sign-in to end.
    static QWidget* shellPage(MainWindow& window) {
        auto* shell = shownAs<ShellView>(window);
        return shell ? shell->page() : nullptr;
    }

private Q_SLOTS:
    void windowIsTitledAndUsesTheOneLocale() {
        test::UiWorld world;
        RootState root(*world.services);
        MainWindow window(root, world.context());
        QCOMPARE(window.windowTitle(), QStringLiteral("Corvena Studio"));
        // A default-constructed QLocale is the application's default, which must be this one
        // whatever the machine is set to.
        QCOMPARE(QLocale().name(), QStringLiteral("en_US"));
    }

    // The gate's three faces: loading while the stored token is checked, then the shell.
    void loadingThenShellForAStoredToken() {
        test::UiWorld world;
        world.storeToken();
        world.answerSignedIn(test::UiWorld::account());
        // The 300 ms delay holds the reply back, so the loading view is still current when it is
        // looked up straight after show().
        world.server.answer(
            "/auth/me",
            {.status = 200, .body = R"({"user":{"id":"u_1","email":"a@b.c"}})", .delay = 300ms});
        RootState root(*world.services);
        MainWindow window(root, world.context());
        window.show();
        // Deliberately without settling: waiting here could let the reply in and the loading view
        // go.
        auto* loading = shownAs<LoadingView>(window);
        QVERIFY(loading);
        QVERIFY(loading->findChild<Spinner*>());
        QVERIFY(test::settleUntil([&] { return shellPage(window) != nullptr; }));
        QVERIFY(qobject_cast<HomeScreen*>(shellPage(window)));
    }

    void signInWithoutAStoredTokenAndNoRequest() {
        test::UiWorld world;
        RootState root(*world.services);
        MainWindow window(root, world.context());
        QVERIFY(test::settleUntil([&] { return shownAs<AuthScreen>(window) != nullptr; }));
        // With no token there is nothing to ask the server about, so reaching sign-in must cost no
        // request.
        QVERIFY(world.server.requests().isEmpty());
    }

    void refusedTokenIsRemovedAndSignInShown() {
        test::UiWorld world;
        world.storeToken();
        // 401 is a verdict on the token itself, so it is removed. The 503 in the next test says
        // nothing about the token, which therefore stays.
        world.server.answer("/auth/me", test::TestHttpServer::json(401, R"({"error":"no"})"));
        RootState root(*world.services);
        MainWindow window(root, world.context());
        QVERIFY(test::settleUntil([&] { return shownAs<AuthScreen>(window) != nullptr; }));
        QVERIFY(!world.storedToken());
    }

    // A database outage at start: the token stays, and Retry signs in once the server is back.
    void anOutageKeepsTheTokenAndOffersRetry() {
        test::UiWorld world;
        world.storeToken();
        world.server.answer("/auth/me", test::TestHttpServer::json(503, R"({"error":"db"})"));
        RootState root(*world.services);
        MainWindow window(root, world.context());
        window.show();
        QVERIFY(test::settleUntil([&] { return shownAs<UnreachableView>(window) != nullptr; }));
        // Losing the token here would force a new sign-in after every short outage.
        QVERIFY(world.storedToken());
        auto* view = shownAs<UnreachableView>(window);
        QCOMPARE(view->findChild<QLabel*>(QStringLiteral("unreachable"))->text(),
                 QStringLiteral("Could not reach the server. Check your network."));

        // The new answers must be set before the click, or Retry would meet the same 503 again.
        world.answerSignedIn(test::UiWorld::account());
        QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("retry")), Qt::LeftButton);
        QVERIFY(test::settleUntil([&] { return shellPage(window) != nullptr; }));
    }

    // Each switch builds the view from scratch; settings returns home; the studio page leads home.
    void shellSwitchesViewsAndRebuildsThem() {
        test::UiWorld world;
        world.storeToken();
        world.answerSignedIn(test::UiWorld::account());
        RootState root(*world.services);
        MainWindow window(root, world.context());
        window.show();
        QVERIFY(test::settleUntil([&] { return shellPage(window) != nullptr; }));
        // A QPointer turns null when its object is destroyed, which is how the test tells a
        // deleted page from one that is only hidden.
        QPointer<QWidget> firstHome = shellPage(window);

        QTest::mouseClick(firstHome->findChild<QPushButton*>(QStringLiteral("settings")),
                          Qt::LeftButton);
        QVERIFY(qobject_cast<SettingsScreen*>(shellPage(window)));
        // The new page is there as soon as the click returns, but the old one may be deleted later
        // from the event loop, so only this check waits.
        QVERIFY(test::settleUntil([&] { return firstHome.isNull(); }));

        QTest::mouseClick(shellPage(window)->findChild<QToolButton*>(QStringLiteral("back")),
                          Qt::LeftButton);
        auto* home = qobject_cast<HomeScreen*>(shellPage(window));
        QVERIFY(home);

        // Outer spaces are dropped and inner runs shrink to one: "  bees   and their dances "
        // becomes "bees and their dances".
        root.shell()->startProject(std::nullopt, QStringLiteral("  bees   and their dances "));
        QWidget* studio = shellPage(window);
        QCOMPARE(studio->findChild<QLabel*>(QStringLiteral("projectName"))->text(),
                 QStringLiteral("bees and their dances"));
        QTest::mouseClick(studio->findChild<QWidget*>(QStringLiteral("homeButton")),
                          Qt::LeftButton);
        QVERIFY(qobject_cast<HomeScreen*>(shellPage(window)));
    }

    // A signed-in user works on while the account server is stopped: Home, the studio and a
    // render; the account's actions wait for the server and come alive when it is back.
    void projectsOpenAndRenderWhileTheAccountServerIsAway() {
        // One world serves both runs, so what the first leaves behind is what the second finds
        // once the server is closed.
        test::UiWorld world;
        world.storeToken();
        world.answerSignedIn(test::UiWorld::account());
        QString id;
        {
            // An earlier run, when the server was there, left a project and the account.
            RootState earlier(*world.services);
            // The shell exists only after sign-in, so by then the account has been fetched and the
            // project store can be used.
            QVERIFY(test::settleUntil([&] { return earlier.shell() != nullptr; }));
            StudioProject bees;
            bees.id = id = QStringLiteral("bees");
            bees.name = QStringLiteral("Bees");
            bees.updatedAt = QStringLiteral("2027-01-02T12:00:00Z");
            // A single scene cut to one second keeps the real render further down short.
            bees.scenes = {samplePlan().first().copyWith({.startSeconds = 0, .endSeconds = 1})};
            // save() gives a false value on success, hence the negation.
            QVERIFY(!earlier.shell()->projects().save(bees));
        }
        // Closed after the earlier root is gone and before the next is built, so the second run
        // never reaches the server.
        world.server.close();

        RootState root(*world.services);
        MainWindow window(root, world.context());
        window.show();
        QVERIFY(test::settleUntil([&] { return shownAs<UnreachableView>(window) != nullptr; }));
        auto* open = shownAs<UnreachableView>(window)->findChild<QPushButton*>(
            QStringLiteral("openProjects"));
        QVERIFY(open);
        QCOMPARE(open->text(), QStringLiteral("Open my projects"));
        QTest::mouseClick(open, Qt::LeftButton);
        QVERIFY(test::settleUntil([&] { return shellPage(window) != nullptr; }));
        // With the server closed, this address can only come from what the earlier run kept on the
        // machine.
        QCOMPARE(root.shell()->session().account.email, QStringLiteral("ada@example.com"));
        QVERIFY(!root.shell()->session().reachable);

        ProjectRow* row = nullptr;
        // The list may fill after the page appears. The row's object name is built from the
        // project's id, here "project_bees".
        QVERIFY(test::settleUntil([&] {
            row = shellPage(window)->findChild<ProjectRow*>(QStringLiteral("project_") + id);
            return row != nullptr;
        }));
        // Opens the project by keyboard: the row needs the focus and takes Return as a click.
        row->setFocus();
        QTest::keyClick(row, Qt::Key_Return);
        StudioView* studio = nullptr;
        QVERIFY(test::settleUntil([&] {
            studio = shellPage(window)->findChild<StudioView*>();
            return studio != nullptr;
        }));
        studio->topBar()->findChild<QPushButton*>(QStringLiteral("renderButton"))->click();
        RenderDialog* dialog = nullptr;
        QVERIFY(test::settleUntil([&] {
            dialog = window.findChild<RenderDialog*>();
            return dialog && dialog->isVisible();
        }));
        QTest::mouseClick(dialog->button(QStringLiteral("Render")), Qt::LeftButton);
        // Waits through both working phases, rendering and then keeping. Any other phase ends the
        // wait, so a failed render shows up at once in the comparison below instead of using up
        // the 60 seconds.
        QVERIFY(test::settleUntil(
            [&] {
                return dialog->controller().phase() != RenderDialogController::Phase::rendering &&
                       dialog->controller().phase() != RenderDialogController::Phase::keeping;
            },
            60s));
        QCOMPARE(dialog->controller().phase(), RenderDialogController::Phase::done);
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Render complete"));
        // The dialog is dismissed before the test turns back to the studio behind it.
        QTest::mouseClick(dialog->button(QStringLiteral("Done")), Qt::LeftButton);

        // The account card says why its actions are off.
        QTest::mouseClick(studio->findChild<QWidget*>(QStringLiteral("homeButton")),
                          Qt::LeftButton);
        root.shell()->go(AppView::settings);
        auto* card = shellPage(window)->findChild<AccountCard*>();
        QVERIFY(card);
        // Kept across the retry on purpose: the same button must come alive, which also requires
        // that the card is not rebuilt.
        auto* signOut = card->findChild<QPushButton*>(QStringLiteral("signOut"));
        QVERIFY(card->findChild<QWidget*>(QStringLiteral("accountAway"))->isVisible());
        QCOMPARE(card->findChild<QLabel*>(QStringLiteral("accountAwayText"))->text(),
                 QStringLiteral("The account server is not reachable"));
        // Looked up as plain widgets, so the kind of control does not matter; the name doubles as
        // the failure message.
        for (const char* name : {"signOut", "changePassword", "deleteAccount", "consent"})
            QVERIFY2(!card->findChild<QWidget*>(QLatin1String(name))->isEnabled(), name);

        // The server comes back: Retry brings the actions back in the same shell.
        const ShellState* shell = root.shell();
        // No answers are set again, so the reopened server must still hold those given at the top
        // of the test.
        world.server.reopen();
        QTest::mouseClick(card->findChild<QPushButton*>(QStringLiteral("accountRetry")),
                          Qt::LeftButton);
        QVERIFY(test::settleUntil([&] { return signOut->isEnabled(); }));
        // The same address means the shell was kept rather than rebuilt, so coming back online
        // does not throw away the user's place.
        QCOMPARE(root.shell(), shell);
        QVERIFY(!card->findChild<QWidget*>(QStringLiteral("accountAway"))->isVisible());
        QVERIFY(root.shell()->session().reachable);
    }

    void signingOutReturnsToSignIn() {
        test::UiWorld world;
        world.storeToken();
        world.answerSignedIn(test::UiWorld::account());
        // Signing out calls the server, so this path needs an answer of its own beside the sign-in
        // ones.
        world.server.answer("/auth/logout", test::TestHttpServer::json(200, "{}"));
        RootState root(*world.services);
        MainWindow window(root, world.context());
        window.show();
        QVERIFY(test::settleUntil([&] { return shellPage(window) != nullptr; }));
        root.shell()->go(AppView::settings);
        QTest::mouseClick(shellPage(window)->findChild<QPushButton*>(QStringLiteral("signOut")),
                          Qt::LeftButton);
        QVERIFY(test::settleUntil([&] { return shownAs<AuthScreen>(window) != nullptr; }));
        // A token left behind would sign the user in again at the next start.
        QVERIFY(!world.storedToken());
    }
};

QTEST_MAIN(TstRootView)
#include "tst_root_view.moc"
