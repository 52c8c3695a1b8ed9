/*
 * Drives the gate that decides between the loading, sign-in, unreachable and signed-in views,
 * using a local HTTP server and throwaway stores in place of the real ones. A test usually saves a
 * token, sets the server's answer for a path, builds a gate over the shared client and store, and
 * waits for restored() before reading the view. What counts each time is the pair of view and
 * stored token, because a refusal must remove the token while an outage must leave it. The later
 * tests pass the gate's session to the account card and password flows and check which requests
 * they send.
 */
#include "accounts/account_card_flow.h"
#include "accounts/auth_client.h"
#include "accounts/auth_gate.h"
#include "accounts/session_store.h"
#include "accounts/sign_in_flow.h"
#include "platform/desktop.h"
#include "platform/errors.h"
#include "platform/ini_preferences.h"
#include "platform/secret_box.h"
#include "support/isolated_stores.h"
#include "support/test_http_server.h"
#include "support/wait_for.h"

#include <QFile>
#include <QTest>

using namespace corvena;
using corvena::test::TestHttpServer;

namespace {

// SignInFlow asks for a Desktop, so this one does nothing and answers false to openUrl. A flow
// under test can therefore never start a browser.
class NoDesktop final : public Desktop {
public:
    void open(const QString&) override {}
    QCoro::Task<bool> openUrl(QString) override { co_return false; }
    QCoro::Task<void> reveal(QString) override { co_return; }
};

// The empty name and country and the unverified email are all used by accountCard(): they bring
// out the email as title, the bare separator in the subtitle and the verify banner.
const QByteArray user =
    R"({"user": {"id": "u_1", "email": "ana@example.com", "name": "", "country": "",
    "marketing_consent": false, "email_verified": false}})";

} // namespace

class TestAuthGate : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::IsolatedStores> m_stores;
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<SessionStore> m_store;
    std::unique_ptr<AuthClient> m_client;
    NoDesktop m_desktop;

    // Plays one start of the application over whatever m_store holds at that moment, and returns
    // once the restore attempt has ended, whether it succeeded, was refused or found no server.
    // Calling it again in the same test is a further start with the same stored data.
    std::unique_ptr<AuthGate> restoredGate() {
        auto gate = std::make_unique<AuthGate>(*m_client, *m_store);
        test::waitFor(gate->restored());
        return gate;
    }

private Q_SLOTS:
    // QTest runs this before each test function and again for each data row, so no token, canned
    // answer or recorded request carries over. The order matters: the session store is built from
    // the isolated stores, and the client from the address of a server that already exists.
    void init() {
        m_stores = std::make_unique<test::IsolatedStores>();
        m_server = std::make_unique<TestHttpServer>();
        m_store = std::make_unique<SessionStore>(m_stores->preferences, m_stores->secrets);
        m_client = std::make_unique<AuthClient>(m_server->baseUrl().toString());
    }
    // Takes things down in an order that never leaves an object standing on one already destroyed:
    // the client goes before the server, and the session store before the stores it was built
    // from.
    void cleanup() {
        m_client.reset();
        m_store.reset();
        m_server.reset();
        m_stores.reset();
    }

    void noStoredTokenShowsSignInWithoutAsking() {
        AuthGate gate(*m_client, *m_store);
        QCOMPARE(gate.shown(), AuthGate::Shown::signIn); // nothing to restore: no wait at all
        QVERIFY(m_server->requests().isEmpty());
    }

    // Three starts over one store: the token is accepted, then refused, then cannot be checked
    // because the server is closed. Only the refusal may remove it.
    void restoreOutcomes() {
        m_store->saveToken(QStringLiteral("tok_good"));
        m_server->answer("/auth/me", TestHttpServer::json(200, user));
        auto gate = std::make_unique<AuthGate>(*m_client, *m_store);
        // Has to be read before waitFor() runs the event loop, since the answer arrives there and
        // ends the loading view.
        QCOMPARE(gate->shown(), AuthGate::Shown::loading);
        test::waitFor(gate->restored());
        QCOMPARE(gate->shown(), AuthGate::Shown::signedIn);
        QCOMPARE(gate->session().account.id, QStringLiteral("u_1"));
        QCOMPARE(m_server->requests().first().header("Authorization"),
                 QByteArray("Bearer tok_good"));

        m_server->answer("/auth/me", TestHttpServer::json(401, R"({"error": "expired"})"));
        // The store still holds tok_good from the first start, so that is the token the 401
        // refuses.
        QCOMPARE(restoredGate()->shown(), AuthGate::Shown::signIn);
        QVERIFY(!m_store->readToken()); // refused: removed

        // The refusal emptied the store, so a new token is needed here. Without one the gate would
        // go straight to sign-in and the closed server would never matter.
        m_store->saveToken(QStringLiteral("tok_kept"));
        m_server->close();
        QCOMPARE(restoredGate()->shown(), AuthGate::Shown::unreachable);
        QCOMPARE(m_store->readToken(), QStringLiteral("tok_kept")); // unreachable: kept
    }

    // The kept column decides both expectations: true means the unreachable view with the token
    // still stored, false means sign-in with the token gone. Just 401 and 403 count as a refusal;
    // even a 404 leaves the user's token alone.
    void onlyARefusalSignsOut_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("kept");
        QTest::newRow("401") << 401 << false;
        QTest::newRow("403") << 403 << false;
        QTest::newRow("500") << 500 << true;
        QTest::newRow("503 database down") << 503 << true;
        QTest::newRow("429") << 429 << true;
        QTest::newRow("404") << 404 << true;
    }
    void onlyARefusalSignsOut() {
        QFETCH(int, status);
        QFETCH(bool, kept);
        m_store->saveToken(QStringLiteral("tok_1"));
        m_server->answer("/auth/me", TestHttpServer::json(status, R"({"error": "x"})"));
        auto gate = restoredGate();
        QCOMPARE(gate->shown(), kept ? AuthGate::Shown::unreachable : AuthGate::Shown::signIn);
        QCOMPARE(m_store->readToken().has_value(), kept);
        // The refused rows end at the sign-in view with no token, so they have nothing to retry.
        if (!kept)
            return;

        // The server is back: Retry signs in with the same token.
        m_server->answer("/auth/me", TestHttpServer::json(200, user));
        gate->retry();
        // retry() switches to loading before it returns, and restored() can then be awaited a
        // second time for the new attempt.
        QCOMPARE(gate->shown(), AuthGate::Shown::loading);
        test::waitFor(gate->restored());
        QCOMPARE(gate->shown(), AuthGate::Shown::signedIn);
        QCOMPARE(m_server->requests().last().header("Authorization"), QByteArray("Bearer tok_1"));
    }

    // Nobody has to press Retry: the gate asks again on its own, without leaving the
    // unreachable view for a loading one, and lets the user in once the server answers.
    void theUnreachableGateChecksAgainByItself() {
        m_store->saveToken(QStringLiteral("tok_1"));
        m_server->answer("/auth/me", TestHttpServer::json(503, R"({"error": "busy"})"));
        // The 5 ms is the pause between the gate's own checks, short enough for several of them to
        // fall within the test.
        auto gate = std::make_unique<AuthGate>(*m_client, *m_store, std::chrono::milliseconds(5));
        test::waitFor(gate->restored());
        QCOMPARE(gate->shown(), AuthGate::Shown::unreachable);
        QList<AuthGate::Shown> seen;
        // Connected only after the first restore, so the loading view of the start is not
        // recorded. A loading entry in the list could come only from one of the automatic checks.
        connect(gate.get(), &AuthGate::changed, this, [&] { seen.append(gate->shown()); });
        QVERIFY(m_server->waitForRequests(3)); // asked again, twice at least

        m_server->answer("/auth/me", TestHttpServer::json(200, user));
        // The next check comes from the gate's own timing and gives the test nothing to await, so
        // the view is polled while the event loop runs.
        QTRY_COMPARE(gate->shown(), AuthGate::Shown::signedIn);
        QVERIFY(!seen.contains(AuthGate::Shown::loading));
        QCOMPARE(m_server->requests().last().header("Authorization"), QByteArray("Bearer tok_1"));
        const qsizetype asked = m_server->requests().size();
        // 50 ms is ten pauses of 5 ms, so checks that were still going would show up as extra
        // requests.
        QTest::qWait(50); // signed in: no more asking
        QCOMPARE(m_server->requests().size(), asked);
    }

    // Away: the account the server last confirmed, kept protected, until the server answers.
    void awayWithTheStoredAccountUntilTheServerAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("shown");
        QTest::newRow("back") << 200 << int(AuthGate::Shown::signedIn);
        QTest::newRow("the token refused") << 401 << int(AuthGate::Shown::signIn);
    }

    // Needs several starts in this order: one away with no account on record, one online that puts
    // the account on record, and one away that can use it. The data row then decides how the
    // server answers when it comes back.
    void awayWithTheStoredAccountUntilTheServerAnswers() {
        QFETCH(int, status);
        QFETCH(int, shown);
        m_store->saveToken(QStringLiteral("tok_1"));
        m_server->close();
        auto gate = restoredGate();
        QCOMPARE(gate->shown(), AuthGate::Shown::unreachable);
        QVERIFY(!gate->canOpenProjects()); // no account was ever confirmed here

        m_server->reopen();
        m_server->answer("/auth/me", TestHttpServer::json(200, user));
        // This online start is what leaves a confirmed account in the store; the later start
        // without a server depends on it.
        gate = restoredGate();
        // The email must not be readable in the settings file, which shows that the account is not
        // written there as plain text.
        QVERIFY(!m_stores->settingsFile().contains("ana@example.com"));
        m_server->close();
        // A new gate replaces the one that saw the server, so the account can come only from the
        // store and not from the old gate's memory.
        gate = restoredGate();
        QVERIFY(gate->canOpenProjects());
        // The view becomes signedIn although the server is closed. The view alone therefore does
        // not tell whether the account server can be reached; session().reachable does.
        gate->openProjects();
        QCOMPARE(gate->shown(), AuthGate::Shown::signedIn);
        // A copy taken while away. Its reachable flag describes that moment, which is why the end
        // of the test asks the gate for a new session instead of reading this one.
        const AccountSession away = gate->session();
        QCOMPARE(away.account.email, QStringLiteral("ana@example.com"));
        QVERIFY(!away.reachable);
        test::waitFor(away.logout()); // no account operation while away
        test::waitFor(away.deleteAccount());
        // A logout that went through would have left the gate at sign-in with the token removed,
        // as signInThenOperations() shows even for a failing server.
        QCOMPARE(gate->shown(), AuthGate::Shown::signedIn);
        QCOMPARE(m_store->readToken(), QStringLiteral("tok_1"));

        m_server->reopen();
        m_server->answer("/auth/me", TestHttpServer::json(status, status == 200 ? user : "{}"));
        away.checkAgain();
        // The check started by checkAgain() is followed by polling. accountServerAway() turns
        // false on either answer, because a 401 is also proof that the server is back.
        QTRY_VERIFY(!gate->accountServerAway());
        QCOMPARE(int(gate->shown()), shown);
        QVERIFY(gate->session().reachable);
        // The stored account shares the fate of the sign-in: it is kept after the 200 and removed
        // after the 401.
        QCOMPARE(m_store->readAccount().has_value(), status == 200);
    }

    // Going to the sign-in view by choice is not a sign-out, so the token stays for a later start.
    void theUnreachableStateCanGoToSignIn() {
        m_store->saveToken(QStringLiteral("tok_1"));
        m_server->close();
        auto gate = restoredGate();
        gate->showSignIn();
        QCOMPARE(gate->shown(), AuthGate::Shown::signIn);
        // Were retry() to act here, the view would already be loading on the next line, since it
        // changes the view before returning.
        gate->retry(); // only from the unreachable state
        QCOMPARE(gate->shown(), AuthGate::Shown::signIn);
        QCOMPARE(m_store->readToken(), QStringLiteral("tok_1"));
    }

    // One gate goes through sign-in, a consent change, a failed deletion and a failed logout. The
    // steps build on each other, so each starts from the state the one before it left.
    void signInThenOperations() {
        auto gate = restoredGate();
        Session session{QStringLiteral("tok_new_123456"),
                        Account::fromJson(Json::parse(user.toStdString())["user"])};
        test::waitFor(gate->onAuthed(session));
        QCOMPARE(gate->shown(), AuthGate::Shown::signedIn);
        QCOMPARE(m_store->readToken(), QStringLiteral("tok_new_123456"));
        // Looks for the start of the token, so even part of it written in clear would be found.
        QVERIFY(!m_stores->settingsFile().contains("tok_new"));

        // The answer leaves out name, country and email_verified, and the account is still read
        // from it.
        m_server->answer(
            "/auth/profile",
            TestHttpServer::json(
                200,
                R"({"user": {"id": "u_1", "email": "ana@example.com", "marketing_consent": true}})"));
        test::waitFor(gate->session().setConsent(true));
        QVERIFY(
            gate->session().account.marketingConsent); // a fresh session carries the new account
        QCOMPARE(m_server->requests().last().header("Authorization"),
                 QByteArray("Bearer tok_new_123456"));

        m_server->answer("/auth/delete", TestHttpServer::json(500, "{}"));
        // A deletion that the server did not carry out is reported to the caller and changes
        // nothing locally: the user stays signed in with the same token.
        QVERIFY_THROWS_EXCEPTION(AuthException, test::waitFor(gate->session().deleteAccount()));
        QCOMPARE(gate->shown(), AuthGate::Shown::signedIn);
        QCOMPARE(m_store->readToken(), QStringLiteral("tok_new_123456"));

        // Logout differs from deletion. The local session ends even on a 500 whose body is not
        // JSON, and no exception reaches the caller.
        m_server->answer("/auth/logout", TestHttpServer::json(500, "boom"));
        test::waitFor(gate->session().logout());
        QCOMPARE(gate->shown(), AuthGate::Shown::signIn);
        QVERIFY(!m_store->readToken());
        // Searches for the name of the entry and not its value, so an entry left behind with empty
        // or protected content would fail too.
        QVERIFY(!m_stores->settingsFile().contains("session_token"));

        // Signed out, the operations send nothing.
        const auto before = m_server->requests().size();
        AccountSession stale = gate->session();
        test::waitFor(stale.setConsent(false));
        test::waitFor(stale.resendVerification());
        test::waitFor(stale.changePassword(QStringLiteral("a"), QStringLiteral("bbbbbbbb")));
        QCOMPARE(m_server->requests().size(), before);
        // stale still holds its operations after this, and calling one has to finish quietly
        // without the gate.
        gate.reset();
        test::waitFor(stale.logout()); // the gate is gone: nothing happens
    }

    // The device token of a sign-in is kept protected, outlives the sign-out and goes with the
    // next sign-in from this device.
    void theDeviceTokenGoesWithTheNextSignIn() {
        auto gate = restoredGate();
        // A long run of one letter is easy to search for in the settings file.
        const QByteArray device(64, 'd');
        // The line break inside the raw string falls between a colon and its value, where JSON
        // allows whitespace. The device token is joined in between the closing quotes of the two
        // literals.
        m_server->answer("/auth/login",
                         TestHttpServer::json(200, R"({"token": "tok_new_123456", "user": {"id":
            "u_1", "email": "ana@example.com"}, "device_token": ")" +
                                                       device + R"("})"));
        m_server->answer("/auth/logout", TestHttpServer::json(200, "{}"));
        // Runs a complete sign-in and returns the body of the last request, which is the login
        // just sent. The flow gets the device token through a callback, so each sign-in uses what
        // the gate holds at that time.
        const auto signIn = [&] {
            SignInFlow flow(SignInFlow::Inputs{
                .client = *m_client,
                .onAuthed = [&](Session session) { gate->onAuthed(std::move(session)); },
                .desktop = m_desktop,
                .deviceToken = [&] { return gate->deviceToken(); }});
            flow.email = QStringLiteral("ana@example.com");
            flow.password = QStringLiteral("quiet-otter-42");
            test::waitFor(flow.submit());
            return Json::parse(m_server->requests().last().body.toStdString());
        };
        // The first sign-in has no device token yet, and the key must then be absent, not sent
        // empty.
        QVERIFY(!signIn().contains("device_token"));
        QCOMPARE(gate->shown(), AuthGate::Shown::signedIn);
        QCOMPARE(gate->deviceToken(), QString::fromLatin1(device));
        QVERIFY(!m_stores->settingsFile().contains(device));
        test::waitFor(gate->session().logout());
        QCOMPARE(gate->shown(), AuthGate::Shown::signIn);
        // value() gives an empty string for a missing key, so a token that was not sent shows as a
        // failed comparison and not as an exception.
        QCOMPARE(signIn().value("device_token", ""), device.toStdString());
    }

    // Counterpart of the failed deletion in signInThenOperations(): once the server confirms, the
    // view and the stored token both change.
    void successfulDeletionSignsOut() {
        auto gate = restoredGate();
        test::waitFor(gate->onAuthed(
            Session{QStringLiteral("tok"), Account{QStringLiteral("u"), QStringLiteral("e")}}));
        m_server->answer("/auth/delete", TestHttpServer::json(200, "{}"));
        test::waitFor(gate->session().deleteAccount());
        QCOMPARE(gate->shown(), AuthGate::Shown::signIn);
        QVERIFY(!m_store->readToken());
    }

    void accountCard() {
        auto gate = restoredGate();
        Account account = Account::fromJson(Json::parse(user.toStdString())["user"]);
        test::waitFor(gate->onAuthed(Session{QStringLiteral("tok"), account}));
        // Captured by reference and left false, so the card's question before a deletion is
        // answered with no.
        bool confirm = false;
        AccountCardFlow card(gate->session(), [&] { return confirm; });
        QCOMPARE(card.title(), QStringLiteral("ana@example.com"));       // empty name
        // An empty country still counts as present and keeps the separator; the second card below
        // has no country at all and loses it.
        QCOMPARE(card.subtitle(), QStringLiteral("ana@example.com · ")); // empty country
        QVERIFY(card.showsVerifyBanner());
        QCOMPARE(card.verifyText(), QStringLiteral("Your email isn't verified yet."));

        // Two quick turns send one request; a refusal puts the switch back.
        m_server->answer("/auth/profile", TestHttpServer::json(500, "{}"));
        // The task is held, not awaited, so the state in between can be read: the switch has
        // already turned and the card is busy before the server has answered. The second call then
        // returns without sending.
        auto first = card.setConsent(true);
        QVERIFY(card.consent() && card.busy());
        test::waitFor(card.setConsent(false));
        test::waitFor(std::move(first));
        QVERIFY(!card.consent() && !card.busy());
        // Exactly one, because neither the restore without a token nor onAuthed() sent anything.
        QCOMPARE(m_server->requests().size(), 1);

        m_server->answer("/auth/verify/resend", TestHttpServer::json(200, "{}"));
        auto sending = card.resend();
        QCOMPARE(card.verifyText(), QStringLiteral("Sending…"));
        test::waitFor(std::move(sending));
        QCOMPARE(card.verifyText(), QStringLiteral("Verification email sent."));
        // The server's own text is not shown; the card falls back to its fixed message.
        m_server->answer("/auth/verify/resend",
                         TestHttpServer::json(429, R"({"error": "slow down"})"));
        test::waitFor(card.resend());
        QCOMPARE(card.verifyText(), QStringLiteral("Could not send — try later."));

        const auto before = m_server->requests().size();
        test::waitFor(card.deleteAccount()); // answered "Cancel"
        QCOMPARE(m_server->requests().size(), before);

        account.name = QStringLiteral("Ana");
        account.country = std::nullopt;
        account.emailVerified = true;
        // The other session members are left empty, as only texts worked out from the account are
        // read here.
        AccountCardFlow named(AccountSession{account, {}, {}, {}, {}, {}}, {});
        QCOMPARE(named.title(), QStringLiteral("Ana"));
        QCOMPARE(named.subtitle(), QStringLiteral("ana@example.com"));
        QVERIFY(!named.showsVerifyBanner());
    }

    void passwordDialog() {
        auto gate = restoredGate();
        test::waitFor(gate->onAuthed(
            Session{QStringLiteral("tok"), Account{QStringLiteral("u"), QStringLiteral("e")}}));
        ChangePasswordFlow dialog(gate->session());
        // Seven characters, one below the minimum, so the dialog stops before any request goes
        // out.
        dialog.replacement = QStringLiteral("1234567");
        test::waitFor(dialog.submit());
        QCOMPARE(dialog.error(), QStringLiteral("New password must be at least 8 characters."));
        QVERIFY(m_server->requests().isEmpty());

        // A null error carries no text from the server, so the dialog shows its own.
        m_server->answer("/auth/password", TestHttpServer::json(400, R"({"error": null})"));
        // Eight spaces pass the length check and reach the server unchanged: the password is not
        // trimmed.
        dialog.replacement = QStringLiteral("        ");
        test::waitFor(dialog.submit());
        QCOMPARE(dialog.error(), QStringLiteral("could not change"));
        QCOMPARE(m_server->requests().last().body,
                 QByteArray(R"({"current":"","new":"        "})"));
        QVERIFY(!dialog.closed());

        // No answer at all gives a different message from a refusal.
        m_server->close();
        test::waitFor(dialog.submit());
        QCOMPARE(dialog.error(), QStringLiteral("Could not change password."));
        QCOMPARE(dialog.replacement, QStringLiteral("        ")); // inputs keep their content
    }
};

// Starts a core application without a GUI, which still supplies the event loop the waits run on.
// The moc include after it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestAuthGate)
#include "tst_auth_gate.moc"
