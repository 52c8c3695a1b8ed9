/*
 * Drives the sign-in form and the browser sign-in against a local HTTP server, with a fake desktop
 * that records addresses instead of opening them. The form posts to the login or register path.
 * The browser route opens a start address carrying a state value, then polls the exchange path
 * with that value until a session, an error or the poll limit ends it. Both routes hand their
 * session to one callback, which fills the list the tests count. Several tests hold a task
 * unawaited, to cancel the flow, destroy it or use it again midway.
 */
#include "accounts/auth_client.h"
#include "accounts/sign_in_flow.h"
#include "platform/desktop.h"
#include "support/test_http_server.h"
#include "support/wait_for.h"

#include <QSignalSpy>
#include <QTest>

using namespace corvena;
using namespace std::chrono_literals;
using corvena::test::CannedAnswer;
using corvena::test::TestHttpServer;

namespace {

// Login, registration and the browser exchange all answer with this shape, so one body serves the
// three.
const QByteArray sessionBody =
    R"({"token": "tok_1", "user": {"id": "u", "email": "ana@example.com"}})";

class FakeDesktop final : public Desktop {
public:
    QStringList urls;
    bool opens = true;
    void open(const QString&) override {}
    // Never suspends, so the flow goes straight on to its polling or, with opens set to false, to
    // its error.
    QCoro::Task<bool> openUrl(QString url) override {
        urls << url;
        co_return opens;
    }
    QCoro::Task<void> reveal(QString) override { co_return; }
};

} // namespace

class TestSignInFlow : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<AuthClient> m_client;
    FakeDesktop m_desktop;
    QList<Session> m_sessions;

    // The 30ms wait keeps the polling tests quick, and a small maxPolls lets a test reach the
    // time-out. The callback captures this fixture, which outlives the flows since they are locals
    // of the tests.
    std::unique_ptr<SignInFlow> flow(int maxPolls = 60) {
        return std::make_unique<SignInFlow>(SignInFlow::Inputs{
            *m_client, [this](Session s) { m_sessions << s; }, m_desktop,
            [] { return std::optional<QString>(QStringLiteral("pt_PT")); }, 30ms, maxPolls});
    }
    // Call it only after a request has arrived: last() needs a non-empty list.
    Json lastBody() const { return Json::parse(m_server->requests().last().body.toStdString()); }

private Q_SLOTS:
    void init() {
        m_server = std::make_unique<TestHttpServer>();
        m_client = std::make_unique<AuthClient>(m_server->baseUrl().toString());
        // One fixture object serves all the tests, so recorded addresses and an opens left false
        // would otherwise carry over.
        m_desktop = FakeDesktop();
        m_sessions.clear();
    }
    void cleanup() {
        m_client.reset();
        m_server.reset();
    }

    void signInTrimsTheEmailOnly() {
        // The 100ms delay keeps the first submit busy while the second one is made.
        m_server->answer("/auth/login", CannedAnswer{200, {}, sessionBody, 100ms});
        auto signIn = flow();
        QCOMPARE(signIn->heading(), QStringLiteral("Welcome back"));
        signIn->email = QStringLiteral("  ana@example.com ");
        signIn->password = QStringLiteral(" secret ");
        auto first = signIn->submit();
        QVERIFY(signIn->busy());
        test::waitFor(signIn->submit()); // a second press while busy sends nothing
        test::waitFor(std::move(first));
        QCOMPARE(m_server->requests().size(), 1);
        // Blanks around the password are kept, as they may be part of it. The body is compared
        // byte for byte, so key order counts too.
        QCOMPARE(m_server->requests().first().body,
                 QByteArray(R"({"email":"ana@example.com","password":" secret "})"));
        QCOMPARE(m_sessions.size(), 1);
        QVERIFY(!signIn->busy() && !signIn->error());
    }

    void errorsUnderTheForm() {
        auto signIn = flow();
        m_server->answer("/auth/login",
                         TestHttpServer::json(401, R"({"error": "Invalid credentials"})"));
        test::waitFor(signIn->submit()); // empty inputs still go to the server
        QCOMPARE(signIn->error(), QStringLiteral("Invalid credentials"));
        signIn->switchForm();
        QVERIFY(!signIn->error());
        QCOMPARE(signIn->mainButton(), QStringLiteral("Create account"));
        QCOMPARE(signIn->switchLink(), QStringLiteral("Already have an account? Sign in"));
        // Back to the login form, with the error already cleared by the first switch. The closed
        // server then gives a fixed text, where the 401 showed the server's own.
        signIn->switchForm();
        m_server->close();
        test::waitFor(signIn->submit());
        QCOMPARE(signIn->error(),
                 QStringLiteral("Could not reach the server. Check your network."));
    }

    // Optional keys are left out rather than sent empty: the blank name gives no "name", and
    // without consent the chosen source is dropped. The second submit on the same form shows that
    // a success leaves the inputs in place.
    void registrationKeys() {
        m_server->answer("/auth/register", TestHttpServer::json(200, sessionBody));
        auto form = flow();
        form->switchForm();
        form->email = QStringLiteral(" ana@example.com ");
        form->password = QStringLiteral("pw");
        form->name = QStringLiteral("   ");
        form->useCase = QStringLiteral(" explainers ");
        form->source = QStringLiteral("Other");
        test::waitFor(form->submit()); // consent unticked: no source
        // The whole text is compared, so an extra key or a changed order fails as well.
        QCOMPARE(
            QString::fromStdString(lastBody().dump()),
            QStringLiteral(
                R"({"email":"ana@example.com","password":"pw","marketing_consent":false,"use_case":"explainers","locale":"pt_PT"})"));
        form->toggleConsent();
        form->name = QStringLiteral(" Ana ");
        test::waitFor(form->submit());
        QCOMPARE(
            QString::fromStdString(lastBody().dump()),
            QStringLiteral(
                R"({"email":"ana@example.com","password":"pw","name":"Ana","marketing_consent":true,"marketing_source":"Other","use_case":"explainers","locale":"pt_PT"})"));
    }

    void forgotPassword() {
        auto signIn = flow();
        // Connected before the first forgot(), so the single notice counted below also shows that
        // the blank email raised none.
        QSignalSpy notices(signIn.get(), &SignInFlow::notice);
        signIn->email = QStringLiteral("  ");
        test::waitFor(signIn->forgot());
        QCOMPARE(signIn->error(), QStringLiteral("Enter your email, then tap Forgot password."));
        QVERIFY(m_server->requests().isEmpty());
        m_server->close(); // unreachable: the same notice
        signIn->email = QStringLiteral("ana@example.com");
        test::waitFor(signIn->forgot());
        QVERIFY(!signIn->error());
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0][0].toString(),
                 QStringLiteral("If that email has an account, a reset link is on its way."));
        QCOMPARE(notices[0][1].toInt(), 4000);
    }

    void browserSignInPolls() {
        // A 202 means the browser side isn't finished yet. Two of them and then a session make
        // three requests.
        m_server->answerInTurn("/auth/oauth/exchange",
                               {CannedAnswer{202, {}, {}, {}}, CannedAnswer{202, {}, {}, {}},
                                TestHttpServer::json(200, sessionBody)});
        auto signIn = flow();
        test::waitFor(signIn->oauth(QStringLiteral("google")));
        QCOMPARE(m_sessions.size(), 1);
        QVERIFY(!signIn->polling() && !signIn->error());
        QCOMPARE(m_server->requests().size(), 3);
        // Takes everything after "state=", so the state must come last in the address. The same
        // value must return in the polls, since it ties them to this browser attempt.
        const QString state = m_desktop.urls.first().section(QStringLiteral("state="), 1);
        QCOMPARE(state.size(), 48);
        QVERIFY(m_desktop.urls.first().contains(QStringLiteral("/auth/oauth/google/start?state=")));
        for (const auto& request : m_server->requests())
            QCOMPARE(request.target, QByteArray("/auth/oauth/exchange?state=") + state.toLatin1());
    }

    void browserSignInEndings() {
        m_server->answer("/auth/oauth/exchange", CannedAnswer{202, {}, {}, {}});
        // Three polls, all answered 202, use up the limit. The same flow then runs three more
        // attempts, so one ending must not block the next.
        auto signIn = flow(3);
        test::waitFor(signIn->oauth(QStringLiteral("github")));
        QCOMPARE(signIn->error(), QStringLiteral("Sign-in timed out. Try again."));
        QCOMPARE(m_server->requests().size(), 3);

        m_server->answer("/auth/oauth/exchange",
                         TestHttpServer::json(403, R"({"error": "denied"})"));
        test::waitFor(signIn->oauth(QStringLiteral("github")));
        QCOMPARE(signIn->error(), QStringLiteral("denied"));

        // With no JSON to read an error from, the flow falls back to its own text; the 403 before
        // it showed the server's.
        m_server->answer("/auth/oauth/exchange", TestHttpServer::json(500, "not json"));
        test::waitFor(signIn->oauth(QStringLiteral("github")));
        QCOMPARE(signIn->error(), QStringLiteral("Could not complete sign-in."));

        m_desktop.opens = false;
        test::waitFor(signIn->oauth(QStringLiteral("github")));
        QCOMPARE(signIn->error(), QStringLiteral("Could not open the browser."));
        QVERIFY(!signIn->polling());
    }

    void cancelTakesEffectAtTheNextCheck() {
        // Cancelled while the first cycle waits: that poll still runs, and its session signs in.
        m_server->answer("/auth/oauth/exchange", TestHttpServer::json(200, sessionBody));
        auto signIn = flow();
        auto attempt = signIn->oauth(QStringLiteral("github"));
        // oauth() has returned at its first wait, so this cancels before any poll has gone out.
        // polling() turns false at once, though the task is still running.
        signIn->cancelPolling();
        QVERIFY(!signIn->polling());
        test::waitFor(std::move(attempt));
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_sessions.size(), 1);

        // Still pending at that poll: the next cycle's check ends the attempt quietly.
        m_server->answer("/auth/oauth/exchange", CannedAnswer{202, {}, {}, {}});
        auto pending = signIn->oauth(QStringLiteral("github"));
        signIn->cancelPolling();
        test::waitFor(std::move(pending));
        // Counted from the start of the test: one poll from the first attempt and one from this.
        QCOMPARE(m_server->requests().size(), 2);
        QVERIFY(!signIn->error() && !signIn->polling());

        // While a browser attempt waits, the e-mail form still signs in.
        m_server->answer("/auth/login", TestHttpServer::json(200, sessionBody));
        auto browser = signIn->oauth(QStringLiteral("google"));
        QVERIFY(signIn->polling());
        test::waitFor(signIn->submit());
        // One session from the cancelled attempt at the top and one from the form. The browser
        // attempt adds none, as its polls still get 202.
        QCOMPARE(m_sessions.size(), 2);
        signIn->cancelPolling();
        test::waitFor(std::move(browser));
    }

    void aViewGoneWhileWaitingPollsNoMore() {
        m_server->answer("/auth/oauth/exchange", TestHttpServer::json(200, sessionBody));
        auto signIn = flow();
        auto attempt = signIn->oauth(QStringLiteral("github"));
        signIn.reset();
        // Ended with the flow, not left waiting for a timer that may never fire (at quit its
        // frame would never be freed).
        QVERIFY(attempt.isReady());
        // Destroyed before the wait on purpose: the ended attempt must not touch the client any
        // more.
        m_client.reset();
        test::waitFor(std::move(attempt));
        QVERIFY(m_server->requests().isEmpty());
        QVERIFY(m_sessions.isEmpty());
    }

    // Unlike cancelPolling(), after which a poll may still sign in, destroying the flow drops the
    // session that its last poll brings.
    void aViewGoneWhileThePollIsInFlightSignsNobodyIn() {
        m_server->answer("/auth/oauth/exchange",
                         CannedAnswer{200, {}, sessionBody, std::chrono::milliseconds(300)});
        auto signIn = flow();
        auto attempt = signIn->oauth(QStringLiteral("github"));
        // Waits until the server has the request; the 300ms delay then leaves time to destroy the
        // flow before the answer.
        QVERIFY(m_server->waitForRequests(1)); // the poll is on its way
        signIn.reset();
        test::waitFor(std::move(attempt));
        QVERIFY(m_sessions.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSignInFlow)
#include "tst_sign_in_flow.moc"
