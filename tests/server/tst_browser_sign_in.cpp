// Browser sign-in with GitHub and Google: the application's AuthClient and a "browser" against
// the real account server, with a loopback stand-in for the provider.
#include "accounts/auth_client.h"
#include "server/tokens.h"
#include "server_harness.h"
#include "support/isolated_environment.h"
#include "support/test_http_server.h"
#include "support/wait_for.h"

#include <QLoggingCategory>
#include <QTest>
#include <QUrlQuery>

using namespace corvena;
using corvena::test::authFailure;
using corvena::test::ServerHarness;
using corvena::test::TestHttpServer;

namespace {

constexpr qint64 minute = 60 * 1000;

// Gives an empty string when the key is absent, so a missing parameter shows up as a failed
// comparison in the test and not as an error here.
QString queryValue(const std::string& url, const char* key) {
    return QUrlQuery(QUrl(QString::fromStdString(url))).queryItemValue(QString::fromLatin1(key));
}

} // namespace

// Both sides of a sign-in are played here: m_harness->request() stands for the browser, which
// opens the start page and the callback, while m_client stands for the application, which polls
// the account server. The two meet only in the state string, which the application makes and the
// browser carries.
class TestBrowserSignIn : public QObject {
    Q_OBJECT

private:
    // Members are destroyed in reverse order, which matches cleanup(): the client goes first, then
    // the server, then the folder the server was given.
    std::unique_ptr<test::IsolatedEnvironment> m_env;
    std::unique_ptr<ServerHarness> m_harness;
    std::unique_ptr<AuthClient> m_client;

private Q_SLOTS:
    // Runs once before the first test, while init() and cleanup() run around each test, so no
    // account or sign-in attempt passes from one test to the next.
    void initTestCase() {
        CORVENA_PREPARE_TEST_DATABASE();
        QLoggingCategory::setFilterRules(QStringLiteral("corvena.accountd.*.info=false"));
    }
    void init() {
        // The order matters: the harness needs the folder, and the client takes the base URL only
        // after the server has been started.
        m_env = std::make_unique<test::IsolatedEnvironment>();
        m_harness = std::make_unique<ServerHarness>(m_env->root());
        m_harness->start();
        m_client = std::make_unique<AuthClient>(m_harness->baseUrl());
    }
    void cleanup() {
        // Undoes init() backwards, so the server is gone before its folder is removed.
        m_client.reset();
        m_harness.reset();
        m_env.reset();
    }

    // Goes through one complete sign-in, then a replay, an expired state and a refused code, all
    // on one server and one provider. The indexes into provider.requests() count from the first
    // call, so a new step that reaches the provider must not come before them.
    void browserSignIn() {
        TestHttpServer provider;
        provider.answer(
            "/login/oauth/access_token",
            TestHttpServer::json(200, "{\"access_token\":\"gho_1\",\"token_type\":\"bearer\"}"));
        // The name is null on purpose: the session further down is expected to use the login,
        // "ana", instead.
        provider.answer("/user",
                        TestHttpServer::json(200, "{\"id\":7,\"login\":\"ana\",\"name\":null}"));
        provider.answer(
            "/user/emails",
            TestHttpServer::json(
                200, "[{\"email\":\"old@example.com\",\"primary\":false,\"verified\":true},\n      "
                     "                      "
                     "{\"email\":\"Ana@Example.com\",\"primary\":true,\"verified\":true}]"));
        // This is a reference into the harness's own configuration; the restart below comes after
        // the edits so that the server runs with them.
        auto& github = m_harness->config().github;
        github.clientId = QStringLiteral("client-1");
        github.clientSecret = QStringLiteral("secret-1");
        github.authorizeUrl = provider.url(QStringLiteral("/login/oauth/authorize"));
        github.tokenUrl = provider.url(QStringLiteral("/login/oauth/access_token"));
        github.userUrl = provider.baseUrl().toString();
        m_harness->restart();
        // The client from init() was built with the address read before the restart, so a new one
        // is made from the current one.
        m_client = std::make_unique<AuthClient>(m_harness->baseUrl());

        const QString state = AuthClient::newOAuthState();
        const std::string startPath = "/auth/oauth/github/start?state=" + state.toStdString();
        // Polling before the browser has opened the start page gives an empty result and not a
        // failure, so the application may start polling at once.
        QVERIFY(!test::waitFor(m_client->pollOAuth(state)));
        const auto started = m_harness->request("GET", startPath);
        QCOMPARE(started.status, 302);
        const std::string location = started.header("Location");
        // Position 0 means the location begins with the provider's authorize address; the
        // parameters checked next follow it.
        QVERIFY(location.find(
                    provider.url(QStringLiteral("/login/oauth/authorize")).toStdString()) == 0);
        QCOMPARE(queryValue(location, "client_id"), QStringLiteral("client-1"));
        QCOMPARE(queryValue(location, "state"), state);
        QCOMPARE(queryValue(location, "code_challenge_method"), QStringLiteral("S256"));
        // The provider sends the browser back to this address, so it has to be the account
        // server's own base URL and the path of the callback requested below.
        QCOMPARE(queryValue(location, "redirect_uri"),
                 m_harness->baseUrl() + QStringLiteral("/auth/oauth/github/callback"));
        // Keeps only the name and value, as a browser does when it sends a cookie back: "n=v;
        // Path=/" becomes "n=v". Without a semicolon, find() gives npos and the whole text is
        // kept.
        const std::string cookie =
            started.header("Set-Cookie").substr(0, started.header("Set-Cookie").find(';'));
        // Started but not finished still counts as pending, so the result is empty here as well.
        QVERIFY(!test::waitFor(m_client->pollOAuth(state)));
        // A state is used once: a second start with it is refused.
        QCOMPARE(m_harness->request("GET", startPath).status, 400);

        const std::string callback =
            "/auth/oauth/github/callback?code=code-9&state=" + state.toStdString();
        QCOMPARE(m_harness->request("GET", callback).status, 400); // another browser: no cookie
        // The same code and state succeed once the cookie is there, so the refusal just above did
        // not use up the attempt.
        const auto finished = m_harness->request("GET", callback, {}, {}, {{"Cookie", cookie}});
        QCOMPARE(finished.status, 200);
        // The first request the provider received is the exchange of the code for a token. The
        // redirect to the authorize page is only inspected, never followed, so it takes no index.
        const auto& token = provider.requests().at(0);
        QCOMPARE(token.method, QByteArray("POST"));
        const QUrlQuery form(QString::fromUtf8(token.body));
        QCOMPARE(form.queryItemValue(QStringLiteral("client_secret")), QStringLiteral("secret-1"));
        QCOMPARE(form.queryItemValue(QStringLiteral("code")), QStringLiteral("code-9"));
        // With S256 the challenge is the base64url form of the verifier's SHA-256. Hashing the
        // verifier sent with the code must therefore give the challenge sent earlier in the
        // redirect, which ties both requests to one attempt.
        QCOMPARE(QString::fromStdString(server::tokens::sha256Base64Url(
                     form.queryItemValue(QStringLiteral("code_verifier")).toStdString())),
                 queryValue(location, "code_challenge"));
        // The next request already uses the access token from the canned answer, gho_1.
        QCOMPARE(provider.requests().at(1).header("Authorization"), QByteArray("Bearer gho_1"));

        const auto session = test::waitFor(m_client->pollOAuth(state));
        QVERIFY(session);
        // The primary address is expected with the capitals the provider sent, not lowercased.
        QCOMPARE(session->user.email, QStringLiteral("Ana@Example.com"));
        QVERIFY(session->user.emailVerified);
        QCOMPARE(session->user.name, QStringLiteral("ana"));
        // Shows that the token handed out by the poll works as a session of its own.
        QVERIFY(test::waitFor(m_client->me(session->token)));
        // 200 once, then no longer; a replayed callback is refused.
        QCOMPARE(authFailure(m_client->pollOAuth(state)),
                 QStringLiteral("This sign-in was already completed."));
        QCOMPARE(m_harness->request("GET", callback, {}, {}, {{"Cookie", cookie}}).status, 400);

        // A state lives five minutes.
        const QString late = AuthClient::newOAuthState();
        const auto lateStart =
            m_harness->request("GET", "/auth/oauth/github/start?state=" + late.toStdString());
        // The harness's clock is moved, so nothing waits: 5 * 60000 + 1 = 300001 ms, one
        // millisecond past the limit.
        m_harness->clock().advance(5 * minute + 1);
        const std::string lateCookie =
            lateStart.header("Set-Cookie").substr(0, lateStart.header("Set-Cookie").find(';'));
        // The cookie and state belong together here, so age is what is left to cause the 400.
        QCOMPARE(m_harness
                     ->request("GET",
                               "/auth/oauth/github/callback?code=c&state=" + late.toStdString(), {},
                               {}, {{"Cookie", lateCookie}})
                     .status,
                 400);
        QCOMPARE(authFailure(m_client->pollOAuth(late)),
                 QStringLiteral("Sign-in expired. Try again."));

        // A provider refusing the code fails the attempt with a message the app shows.
        provider.answer("/login/oauth/access_token",
                        TestHttpServer::json(200, "{\"error\":\"bad_verification_code\"}"));
        // Each attempt needs a new state, since one that was already started is refused.
        const QString refused = AuthClient::newOAuthState();
        const auto refusedStart =
            m_harness->request("GET", "/auth/oauth/github/start?state=" + refused.toStdString());
        const std::string refusedCookie =
            refusedStart.header("Set-Cookie")
                .substr(0, refusedStart.header("Set-Cookie").find(';'));
        // The provider's refusal comes with status 200 and an error in the body, so looking at the
        // status alone would miss it. The browser gets 502 and the application learns of it
        // through its next poll.
        QCOMPARE(m_harness
                     ->request("GET",
                               "/auth/oauth/github/callback?code=c&state=" + refused.toStdString(),
                               {}, {}, {{"Cookie", refusedCookie}})
                     .status,
                 502);
        QCOMPARE(authFailure(m_client->pollOAuth(refused)),
                 QStringLiteral("GitHub sign-in failed. Try again."));
    }

    // Signs in with an address that already belongs to an unverified account, and checks who can
    // use that account afterwards.
    void googleSignIn() {
        TestHttpServer provider;
        provider.answer(
            "/token",
            TestHttpServer::json(
                200, "{\"access_token\":\"ya29\",\"expires_in\":3599,\"token_type\":\"Bearer\"}"));
        provider.answer("/userinfo",
                        TestHttpServer::json(200, "{\"sub\":\"1\",\"email\":\"bo@example.com\","
                                                  "\"email_verified\":true,\"name\":\"Bo\"}"));
        auto& google = m_harness->config().google;
        google.clientId = QStringLiteral("g-client");
        google.clientSecret = QStringLiteral("g-secret");
        google.authorizeUrl = provider.url(QStringLiteral("/auth"));
        google.tokenUrl = provider.url(QStringLiteral("/token"));
        google.userUrl = provider.url(QStringLiteral("/userinfo"));
        m_harness->restart();
        m_client = std::make_unique<AuthClient>(m_harness->baseUrl());
        // Someone registered the address first, without ever verifying it.
        const Session squatter = test::waitFor(m_client->registerAccount(
            {QStringLiteral("bo@example.com"), QStringLiteral("sly-marten-31"), QString()}));
        // Precondition for the rest: the takeover below is about an account whose address was
        // never verified.
        QVERIFY(!squatter.user.emailVerified);

        const QString state = AuthClient::newOAuthState();
        const auto started =
            m_harness->request("GET", "/auth/oauth/google/start?state=" + state.toStdString());
        QCOMPARE(queryValue(started.header("Location"), "response_type"), QStringLiteral("code"));
        const std::string cookie =
            started.header("Set-Cookie").substr(0, started.header("Set-Cookie").find(';'));
        QCOMPARE(m_harness
                     ->request("GET",
                               "/auth/oauth/google/callback?code=g&state=" + state.toStdString(),
                               {}, {}, {{"Cookie", cookie}})
                     .status,
                 200);
        // As in browserSignIn(), the provider's first request is the token exchange.
        const QUrlQuery form(QString::fromUtf8(provider.requests().at(0).body));
        QCOMPARE(form.queryItemValue(QStringLiteral("grant_type")),
                 QStringLiteral("authorization_code"));
        const auto session = test::waitFor(m_client->pollOAuth(state));
        QVERIFY(session->user.emailVerified);
        // The same id means that the sign-in joined the existing account and did not create a
        // second one for the address.
        QCOMPARE(session->user.id, squatter.user.id); // the account is kept…
        // …but the one who registered it unverified is shut out: session and password end.
        QVERIFY(!test::waitFor(m_client->me(squatter.token)));
        QCOMPARE(authFailure(m_client->login(QStringLiteral("bo@example.com"),
                                             QStringLiteral("sly-marten-31"))),
                 QStringLiteral("Invalid email or password."));
        // Now the account has no password and sets its first one without a current one.
        test::waitFor(
            m_client->changePassword(session->token, QString(), QStringLiteral("brisk-heron-77")));
        // Logs in through the same call that refused the old password above, now with the one just
        // set.
        test::waitFor(
            m_client->login(QStringLiteral("bo@example.com"), QStringLiteral("brisk-heron-77")));
    }

    // Uses the server as init() started it, with no client id or secret filled in.
    void providerNotSetUp() {
        const QString state = AuthClient::newOAuthState();
        const auto page =
            m_harness->request("GET", "/auth/oauth/github/start?state=" + state.toStdString());
        QCOMPARE(page.status, 503);
        // The refused start is still recorded under its state, so the waiting application gets the
        // reason and does not poll on without an answer.
        QCOMPARE(authFailure(m_client->pollOAuth(state)),
                 QStringLiteral("GitHub sign-in is not set up on this server."));
        const QString other = AuthClient::newOAuthState();
        // The page's status is not looked at here; this half is about the message, which must name
        // the right provider.
        m_harness->request("GET", "/auth/oauth/google/start?state=" + other.toStdString());
        QCOMPARE(authFailure(m_client->pollOAuth(other)),
                 QStringLiteral("Google sign-in is not set up on this server."));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestBrowserSignIn)
#include "tst_browser_sign_in.moc"
