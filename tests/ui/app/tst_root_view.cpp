/*
 * Builds a whole MainWindow and checks which view the root view shows as the account state
 * changes: loading, sign-in, unreachable or the shell. Each test prepares a UiWorld first (stored
 * token, server answers), then makes a RootState on its services and a MainWindow on that state,
 * since the start-up check acts on what the world holds. Changes that depend on the server are
 * waited for with settleUntil; those made by the shell itself are read straight after the click or
 * call.
 */
#include "accounts/auth_gate.h"
#include "support/settle.h"
#include "support/ui_world.h"
#include "ui/accounts/auth_screen.h"
#include "ui/app/loading_view.h"
#include "ui/app/main_window.h"
#include "ui/app/root_view.h"
#include "ui/app/shell_view.h"
#include "ui/app/unreachable_view.h"
#include "ui/home/home_screen.h"
#include "ui/settings/settings_screen.h"
#include "ui/widgets/spinner.h"

#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace corvena;
using namespace std::chrono_literals;

class TstRootView : public QObject {
    Q_OBJECT

private:
    // Null when another kind of view is current, so one call both tests for a view and gives
    // access to it. It reads current() afresh each time, which lets a settleUntil lambda notice
    // the switch.
    template <typename View> static View* shownAs(MainWindow& window) {
        return qobject_cast<View*>(window.rootView().current());
    }
    // Null until the shell is the current view; the tests take a non-null page as the sign that
    // sign-in has finished.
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
        // A default-constructed QLocale is the process-wide default, so this checks the
        // application's locale and not one set on the window alone.
        QCOMPARE(QLocale().name(), QStringLiteral("en_US"));
    }

    // The gate's three faces: loading while the stored token is checked, then the shell.
    void loadingThenShellForAStoredToken() {
        test::UiWorld world;
        world.storeToken();
        world.answerSignedIn(test::UiWorld::account());
        // The 300 ms delay holds the token check open while the loading view is examined. It is
        // set after answerSignedIn so that this is the later answer given for the path.
        world.server.answer(
            "/auth/me",
            {.status = 200, .body = R"({"user":{"id":"u_1","email":"a@b.c"}})", .delay = 300ms});
        RootState root(*world.services);
        MainWindow window(root, world.context());
        window.show();
        auto* loading = shownAs<LoadingView>(window);
        QVERIFY(loading);
        QVERIFY(loading->findChild<Spinner*>());
        QVERIFY(test::settleUntil([&] { return shellPage(window) != nullptr; }));
        QVERIFY(qobject_cast<HomeScreen*>(shellPage(window)));
    }

    // With no token there is nothing to check. The request list is read after the sign-in screen
    // has appeared, so a request sent on the way there would show up.
    void signInWithoutAStoredTokenAndNoRequest() {
        test::UiWorld world;
        RootState root(*world.services);
        MainWindow window(root, world.context());
        QVERIFY(test::settleUntil([&] { return shownAs<AuthScreen>(window) != nullptr; }));
        QVERIFY(world.server.requests().isEmpty());
    }

    // A 401 is a verdict on the token itself, so the token goes; compare the 503 below, which says
    // nothing about the token and leaves it stored.
    void refusedTokenIsRemovedAndSignInShown() {
        test::UiWorld world;
        world.storeToken();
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
        QVERIFY(world.storedToken());
        // Used only up to the Retry click, which leads to another view; the shell's page is then
        // looked up afresh.
        auto* view = shownAs<UnreachableView>(window);
        QCOMPARE(view->findChild<QLabel*>(QStringLiteral("unreachable"))->text(),
                 QStringLiteral("Could not reach the server. Check your network."));

        // The good answers must be in place before the click, or Retry would meet the 503 again.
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
        // QPointer turns null when its widget is destroyed, which is how the test sees that the
        // old page is really gone and not just hidden.
        QPointer<QWidget> firstHome = shellPage(window);

        QTest::mouseClick(firstHome->findChild<QPushButton*>(QStringLiteral("settings")),
                          Qt::LeftButton);
        QVERIFY(qobject_cast<SettingsScreen*>(shellPage(window)));
        // The new page is there as soon as the click returns, but the old one may be deleted
        // later, so its end is waited for.
        QVERIFY(test::settleUntil([&] { return firstHome.isNull(); }));

        QTest::mouseClick(shellPage(window)->findChild<QToolButton*>(QStringLiteral("back")),
                          Qt::LeftButton);
        auto* home = qobject_cast<HomeScreen*>(shellPage(window));
        QVERIFY(home);

        // The name is tidied on the way in: outer spaces go and the run of three inside becomes
        // one.
        root.shell()->startProject(std::nullopt, QStringLiteral("  bees   and their dances "));
        QWidget* studio = shellPage(window);
        QCOMPARE(studio->findChild<QLabel*>(QStringLiteral("projectName"))->text(),
                 QStringLiteral("bees and their dances"));
        QTest::mouseClick(studio->findChild<QWidget*>(QStringLiteral("homeButton")),
                          Qt::LeftButton);
        QVERIFY(qobject_cast<HomeScreen*>(shellPage(window)));
    }

    void signingOutReturnsToSignIn() {
        test::UiWorld world;
        world.storeToken();
        world.answerSignedIn(test::UiWorld::account());
        world.server.answer("/auth/logout", test::TestHttpServer::json(200, "{}"));
        RootState root(*world.services);
        MainWindow window(root, world.context());
        window.show();
        QVERIFY(test::settleUntil([&] { return shellPage(window) != nullptr; }));
        // Goes to settings directly, because the signOut button is on that page.
        root.shell()->go(AppView::settings);
        QTest::mouseClick(shellPage(window)->findChild<QPushButton*>(QStringLiteral("signOut")),
                          Qt::LeftButton);
        QVERIFY(test::settleUntil([&] { return shownAs<AuthScreen>(window) != nullptr; }));
        QVERIFY(!world.storedToken());
    }
};

// The class is defined in this source file, so its moc output has to be included here for Q_OBJECT
// to link.
QTEST_MAIN(TstRootView)
#include "tst_root_view.moc"
