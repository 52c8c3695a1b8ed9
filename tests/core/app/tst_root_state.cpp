#include "app/app_services.h"
#include "app/root_state.h"
#include "app/shell_state.h"
#include "support/isolated_environment.h"
#include "support/test_http_server.h"
#include "support/wait_for.h"

#include <QTest>

using namespace corvena;
using corvena::test::TestHttpServer;

class TestRootState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theGateStandsInFrontOfTheShell() {
        test::IsolatedEnvironment env;
        TestHttpServer server;
        AppServices services(
            BuildSettings{server.baseUrl().toString(), QStringLiteral("http://127.0.0.1:1")});
        RootState root(services);
        QCOMPARE(root.gate().shown(), AuthGate::Shown::signIn);
        QVERIFY(!root.shell());

        const Account ana{QStringLiteral("u_1"), QStringLiteral("ana@example.com")};
        test::waitFor(root.gate().onAuthed(Session{QStringLiteral("tok"), ana}));
        QVERIFY(root.shell());
        QCOMPARE(root.shell()->session().account.email, QStringLiteral("ana@example.com"));
        ShellState* first = root.shell();

        // A consent change reaches the same shell with the new account.
        server.answer(
            "/auth/profile",
            TestHttpServer::json(
                200,
                R"({"user": {"id": "u_1", "email": "ana@example.com", "marketing_consent": true}})"));
        test::waitFor(root.shell()->session().setConsent(true));
        QCOMPARE(root.shell(), first);
        QVERIFY(root.shell()->session().account.marketingConsent);

        test::waitFor(root.shell()->session().logout());
        QVERIFY(!root.shell());
        test::waitFor(root.gate().onAuthed(Session{QStringLiteral("tok2"), ana}));
        QVERIFY(root.shell()); // a new shell after signing in again

        // The next start restores the session from the store.
        server.answer(
            "/auth/me",
            TestHttpServer::json(200, R"({"user": {"id": "u_1", "email": "ana@example.com"}})"));
        RootState restarted(services);
        test::waitFor(restarted.gate().restored());
        QVERIFY(restarted.shell());
        QCOMPARE(server.requests().last().header("Authorization"), QByteArray("Bearer tok2"));
    }
};

QTEST_GUILESS_MAIN(TestRootState)
#include "tst_root_state.moc"
