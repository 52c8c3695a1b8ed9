#include "app/app_services.h"
#include "app/root_state.h"
#include "app/shell_state.h"
#include "platform/errors.h"
#include "render/render_lock.h"
#include "runtimes/render_client.h"
#include "support/isolated_environment.h"
#include "support/test_http_server.h"
#include "support/wait_for.h"
#include "voice/voice_settings.h"

#include <QDir>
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

    void signingOutDuringARenderEndsItQuietly_data() {
        QTest::addColumn<bool>("cloud");
        QTest::addColumn<QString>("when");
        QTest::addColumn<QString>("error");
        // The cloud voice's exchange is aborted by its destroyed Http; a clip being encoded is
        // killed.
        QTest::newRow("while the cloud voice answers")
            << true << QStringLiteral("Narrating scene 1 of 1")
            << QStringLiteral("the voice settings were closed");
        QTest::newRow("while encoding") << false << QStringLiteral("Rendering scene 1 of 1")
                                        << QStringLiteral("the render was abandoned");
    }
    void signingOutDuringARenderEndsItQuietly() {
        // The render goes on after its dialog was cancelled; signing out destroys the shell, its
        // render client and its voice settings under it (real espeak-ng and ffmpeg).
        QFETCH(bool, cloud);
        QFETCH(QString, when);
        QFETCH(QString, error);
        test::IsolatedEnvironment env;
        TestHttpServer server;
        AppServices services(
            BuildSettings{server.baseUrl().toString(), QStringLiteral("http://127.0.0.1:1")});
        if (cloud) {
            // The shell's voice settings speak with ElevenLabs, which takes its time to answer.
            server.answer(
                "/v1/voices",
                test::CannedAnswer{200, {}, R"({"voices": []})", std::chrono::milliseconds(3000)});
            qputenv("CORVENA_ELEVENLABS_URL", server.baseUrl().toString().toUtf8());
            VoiceSettings stored(services.preferences(), services.secrets(), services.runner());
            stored.setSource(QStringLiteral("elevenlabs"));
            stored.setKey(QStringLiteral("elevenlabs"), QStringLiteral("sk_test"));
        }
        RootState root(services);
        const Account ana{QStringLiteral("u_1"), QStringLiteral("ana@example.com")};
        test::waitFor(root.gate().onAuthed(Session{QStringLiteral("tok"), ana}));
        QVERIFY(root.shell());
        RenderClient& client = root.shell()->render();
        const QString dir = client.renderDir();
        QStringList lines;
        connect(&client, &RenderClient::progress, this,
                [&](quint64, int, int, const QString& text) { lines << text; });
        // A long scene: its clip would take far longer to encode than the test runs.
        const Json request =
            Json::parse(R"([{"headline": "Bees matter", "subtitle": "a lot", "seconds": 120}])");
        auto pending = client.render(request, QStringLiteral("ffmpeg"), QString());
        QVERIFY(QTest::qWaitFor([&] { return lines.contains(when); }, 20000));
        if (cloud)
            QVERIFY(QTest::qWaitFor(
                [&] {
                    const auto requests = server.requests();
                    return std::any_of(requests.begin(), requests.end(), [](const auto& r) {
                        return r.target.startsWith("/v1/voices");
                    });
                },
                5000));
        test::waitFor(root.shell()->session().logout());
        QVERIFY(!root.shell());
        qunsetenv("CORVENA_ELEVENLABS_URL");

        // The render ends with an error at its next step, without a result and without files.
        try {
            test::waitFor(std::move(pending));
            QFAIL("the abandoned render gave a result");
        } catch (const ServiceError& e) {
            QCOMPARE(e.message(), error);
        }
        QStringList left = QDir(dir).entryList(QDir::Files);
        left.removeAll(RenderLock::fileName());
        QCOMPARE(left, QStringList());

        // Its lock went with it: the next shell renders at once.
        test::waitFor(root.gate().onAuthed(Session{QStringLiteral("tok2"), ana}));
        const RenderResult next = test::waitFor(root.shell()->render().render(
            Json::parse(R"([{"seconds": 1.5}])"), QStringLiteral("ffmpeg"), QString()));
        QVERIFY(next.bytes > 0);
    }
};

QTEST_GUILESS_MAIN(TestRootState)
#include "tst_root_state.moc"
