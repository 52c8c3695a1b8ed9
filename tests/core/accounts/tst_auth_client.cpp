/*
 * Runs the account client against a local HTTP server with prepared answers and checks both ends
 * of the exchange: the request as sent, and the result or exception the caller gets. A typical
 * test sets the answer for a path, drives the client's coroutine to its end with waitFor, then
 * inspects the newest recorded request. Server and client are fixture members, rebuilt for every
 * test function and data row. Account decoding is tested on JSON alone, and the last two tests
 * store session tokens through preferences and a secret box in an isolated environment.
 */
#include "accounts/auth_client.h"
#include "accounts/session_store.h"
#include "platform/errors.h"
#include "platform/ini_preferences.h"
#include "platform/secret_box.h"
#include "support/isolated_environment.h"
#include "support/test_http_server.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

using namespace corvena;
using namespace std::chrono_literals;
using corvena::test::CannedAnswer;
using corvena::test::TestHttpServer;

namespace {

const QByteArray user =
    R"({"id": "u_1", "email": "ana@example.com", "name": "Ana", "created_at": "2026-01-02T03:04:05Z",
    "marketing_consent": true, "marketing_source": "Blog or article", "use_case": "explainers", "country": "PT",
    "email_verified": false})";
// Built from user, which therefore has to stay above it: globals in one source file are
// initialised from top to bottom.
const QByteArray sessionBody = R"({"token": "tok_abc", "user": )" + user + "}";

} // namespace

class TestAuthClient : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<AuthClient> m_client;

    // Refers to the newest request, so a test has to check one request before it sends the next,
    // and must have sent at least one.
    const test::RecordedRequest& last() const { return m_server->requests().last(); }

    // The failure of an operation: the AuthException message, or "other".
    template <typename T> QString failure(QCoro::Task<T> task) {
        // Handlers are tried in order, so AuthException comes first; behind the general handler
        // its message could be lost as "other".
        try {
            test::waitFor(std::move(task));
        } catch (const AuthException& e) {
            return e.message();
        } catch (const std::exception&) {
            return QStringLiteral("other");
        }
        // Reached when the task finishes without throwing, which lets a table row expect success
        // as well as failure.
        return QStringLiteral("none");
    }

private Q_SLOTS:
    // Qt Test calls this before every test function and every data row, so prepared answers and
    // recorded requests do not leak from one case to the next.
    void init() {
        m_server = std::make_unique<TestHttpServer>();
        m_client = std::make_unique<AuthClient>(m_server->baseUrl().toString());
    }
    void cleanup() {
        // The client goes first, while the server it points to still exists.
        m_client.reset();
        m_server.reset();
    }

    void loginAndRegisterRequests() {
        m_server->answer("/auth/login", TestHttpServer::json(200, sessionBody));
        // The spaces around the password are deliberate: the body checked below must carry " pw "
        // untrimmed.
        const Session session = test::waitFor(
            m_client->login(QStringLiteral("ana@example.com"), QStringLiteral(" pw ")));
        QCOMPARE(session.token, QStringLiteral("tok_abc"));
        QCOMPARE(session.user.country, QStringLiteral("PT"));
        QVERIFY(session.user.marketingConsent && !session.user.emailVerified);
        QCOMPARE(last().method, QByteArray("POST"));
        QCOMPARE(last().header("Content-Type"), QByteArray("application/json"));
        // Signing in happens before there is a token, so no Authorization header may be sent.
        QVERIFY(last().header("Authorization").isEmpty());
        QCOMPARE(last().body, QByteArray(R"({"email":"ana@example.com","password":" pw "})"));

        m_server->answer("/auth/register", TestHttpServer::json(200, sessionBody));
        // An empty name or use case and an unset source or locale leave their keys out of the body
        // altogether. Consent is the exception: false is still sent, so the server gets an
        // explicit answer.
        Registration bare{QStringLiteral("a@b.c"),
                          QStringLiteral("secret12"),
                          QString(),
                          false,
                          std::nullopt,
                          QString(),
                          std::nullopt};
        test::waitFor(m_client->registerAccount(bare));
        QCOMPARE(last().target, QByteArray("/auth/register"));
        QCOMPARE(
            last().body,
            QByteArray(R"({"email":"a@b.c","password":"secret12","marketing_consent":false})"));
        Registration full{
            QStringLiteral("a@b.c"), QStringLiteral("pw"),  QStringLiteral("Ana"),  true,
            QStringLiteral("Other"), QStringLiteral("ads"), QStringLiteral("pt_PT")};
        // With every field set the keys follow a fixed order. The comparison is byte for byte, so
        // reordering them in the client fails here even though the JSON would mean the same.
        QCOMPARE(
            AuthClient::registrationBody(full),
            QByteArray(R"({"email":"a@b.c","password":"pw","name":"Ana","marketing_consent":true,)"
                       R"("marketing_source":"Other","use_case":"ads","locale":"pt_PT"})"));
    }

    // One answer is given to three operations, and each column holds what failure() reports for
    // one of them: an AuthException message, "other" for a different exception, or "none" for
    // success.
    void refusalsAndBadAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("remove");
        QTest::addColumn<QString>("password");
        // Login and password change pass the server's text on. Account deletion keeps its own
        // fixed message, whatever the server says.
        QTest::newRow("error text") << 401 << QByteArray(R"({"error": "Wrong email or password"})")
                                    << "Wrong email or password"
                                    << "could not delete account"
                                    << "Wrong email or password";
        // A null error counts as no text, so each operation falls back to its own message.
        QTest::newRow("error null") << 409 << QByteArray(R"({"error": null})") << "request failed"
                                    << "could not delete account"
                                    << "could not change";
        // When the refusal cannot be parsed, login and password change throw something other than
        // AuthException. Deletion does not depend on the body and still gives its usual message.
        QTest::newRow("500 not json") << 500 << QByteArray("<html>Bad gateway</html>") << "other"
                                      << "could not delete account"
                                      << "other";
        // Valid JSON is not enough: an error that is neither text nor null is a bad answer, not a
        // missing message.
        QTest::newRow("numeric error") << 400 << QByteArray(R"({"error": 5})") << "other"
                                       << "could not delete account"
                                       << "other";
        // Only login needs the content of a 200 answer. For the other two the status is enough, so
        // the same body makes login fail and lets them succeed.
        QTest::newRow("200 without token")
            << 200 << QByteArray(R"({"user": {"id": "u", "email": "e"}})") << "other"
            << "none"
            << "none";
        QTest::newRow("user without id")
            << 200 << QByteArray(R"({"token": "t", "user": {"email": "e"}})") << "other"
            << "none"
            << "none";
    }
    void refusalsAndBadAnswers() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        for (const QByteArray path : {"/auth/login", "/auth/delete", "/auth/password"})
            m_server->answer(path, TestHttpServer::json(status, body));
        // QTEST compares the value with the named column of the current row, so "login", "remove"
        // and "password" must match the names given to addColumn.
        QTEST(failure(m_client->login(QStringLiteral("a"), QStringLiteral("b"))), "login");
        QTEST(failure(m_client->deleteAccount(QStringLiteral("t"))), "remove");
        QTEST(failure(m_client->changePassword(QStringLiteral("t"), QStringLiteral("old"),
                                               QStringLiteral("newpass12"))),
              "password");
    }

    void signedInRequests() {
        m_server->answer("/auth/me", TestHttpServer::json(200, "{\"user\": " + user + "}"));
        const auto account = test::waitFor(m_client->me(QStringLiteral("tok")));
        QCOMPARE(account->id, QStringLiteral("u_1"));
        QCOMPARE(last().method, QByteArray("GET"));
        QCOMPARE(last().header("Authorization"), QByteArray("Bearer tok"));
        // A GET has no body, so it must not announce a content type either.
        QVERIFY(last().header("Content-Type").isEmpty());
        // Both statuses mean that the token is not accepted, and the result is empty instead of an
        // exception. The body is not JSON, which shows that the status settles the matter without
        // it.
        for (const int status : {401, 403}) {
            m_server->answer("/auth/me", TestHttpServer::json(status, "not json"));
            QVERIFY(!test::waitFor(m_client->me(QStringLiteral("tok"))));
        }
        // An outage or a rate limit says nothing about the token.
        for (const int status : {500, 503, 429}) {
            m_server->answer("/auth/me", TestHttpServer::json(status, "not json"));
            // The exception keeps an outage distinct from the empty result above; a caller that
            // mixed them up would drop a session that may still be valid.
            QVERIFY_THROWS_EXCEPTION(NetworkError,
                                     test::waitFor(m_client->me(QStringLiteral("tok"))));
        }

        // Consent arrives as the text "true", not as a boolean. It must read as false, so that a
        // wrongly typed value is never taken for consent, even though the request asked for true.
        m_server->answer(
            "/auth/profile",
            TestHttpServer::json(
                200, R"({"user": {"id": "u", "email": "e", "marketing_consent": "true"}})"));
        QVERIFY(
            !test::waitFor(m_client->updateProfile(QStringLiteral("tok"), true)).marketingConsent);
        QCOMPARE(last().method, QByteArray("PATCH"));
        QCOMPARE(last().body, QByteArray(R"({"marketing_consent":true})"));
        QCOMPARE(last().header("Authorization"), QByteArray("Bearer tok"));
        m_server->answer("/auth/profile", TestHttpServer::json(403, "{}"));
        QCOMPARE(failure(m_client->updateProfile(QStringLiteral("tok"), false)),
                 QStringLiteral("update failed"));

        // Success is judged by the status alone here: a body that is not JSON does not turn a 200
        // into a failure.
        m_server->answer("/auth/password", CannedAnswer{200, {}, "not even json", {}});
        // An empty current password is sent as "" and its key is not left out. The new one is
        // eight spaces and must arrive untrimmed.
        test::waitFor(
            m_client->changePassword(QStringLiteral("tok"), QString(), QStringLiteral("        ")));
        QCOMPARE(last().body, QByteArray(R"({"current":"","new":"        "})"));

        m_server->answer("/auth/verify/resend", CannedAnswer{200, {}, {}, {}});
        test::waitFor(m_client->resendVerification(QStringLiteral("tok")));
        // This request carries nothing but the token, so it has neither a body nor a content type.
        QVERIFY(last().body.isEmpty() && last().header("Content-Type").isEmpty());
        m_server->answer("/auth/verify/resend", TestHttpServer::json(429, "{}"));
        QCOMPARE(failure(m_client->resendVerification(QStringLiteral("tok"))),
                 QStringLiteral("could not resend"));
    }

    void logoutAndForgotNeverFail() {
        // A 500 must not reach the caller as an exception; waitFor would rethrow it and fail the
        // test. The token is still sent, so the server can end the session when it is able to.
        m_server->answer("/auth/logout", TestHttpServer::json(500, "x"));
        test::waitFor(m_client->logout(QStringLiteral("tok")));
        QCOMPARE(last().header("Authorization"), QByteArray("Bearer tok"));
        // No answer was prepared for this path, and the call still has to return normally.
        test::waitFor(m_client->forgotPassword(QStringLiteral("ana@example.com")));
        QCOMPARE(last().target, QByteArray("/auth/forgot"));
        QCOMPARE(last().body, QByteArray(R"({"email":"ana@example.com"})"));
        // With the server closed the requests cannot even connect. This has to come last, because
        // the checks above need a running server.
        m_server->close();
        test::waitFor(m_client->logout(QStringLiteral("tok")));
        test::waitFor(m_client->forgotPassword(QStringLiteral("x")));
    }

    void browserSignIn() {
        const QString state = AuthClient::newOAuthState();
        // 48 lowercase hex digits carry 24 bytes. The next check makes sure that a second call
        // gives a different value, since the state is what ties a poll to its own sign-in.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{48}$")).match(state).hasMatch());
        QVERIFY(AuthClient::newOAuthState() != state);
        QCOMPARE(m_client->oauthStartUri(QStringLiteral("github"), state),
                 m_server->baseUrl().toString() +
                     QStringLiteral("/auth/oauth/github/start?state=") + state);

        // The four answers are used up in this order, one for each pollOAuth call below, so adding
        // or moving a poll shifts the meaning of those after it.
        m_server->answerInTurn("/auth/oauth/exchange",
                               {CannedAnswer{202, {}, {}, {}},
                                TestHttpServer::json(200, sessionBody),
                                TestHttpServer::json(410, R"({"error": "expired"})"),
                                TestHttpServer::json(400, "{}")});
        // A 202 means the user has not finished in the browser: the result is empty and the caller
        // polls again.
        QVERIFY(!test::waitFor(m_client->pollOAuth(state)));
        QCOMPARE(last().target, QByteArray("/auth/oauth/exchange?state=") + state.toLatin1());
        QVERIFY(last().header("Authorization").isEmpty());
        QCOMPARE(test::waitFor(m_client->pollOAuth(state))->token, QStringLiteral("tok_abc"));
        // The 410 brings its own text, which is passed on. The 400 that follows has none and gives
        // the fallback message.
        QCOMPARE(failure(m_client->pollOAuth(state)), QStringLiteral("expired"));
        QCOMPARE(failure(m_client->pollOAuth(state)), QStringLiteral("sign-in failed"));
    }

    void accountDecoding() {
        // Optional fields are lenient: the number 1 is not a boolean and reads as false, and a
        // null name is treated like the absent country.
        const Account minimal = Account::fromJson(
            Json::parse(R"({"id": "u", "email": "e", "email_verified": 1, "name": null})"));
        QVERIFY(!minimal.emailVerified && !minimal.name && !minimal.country);
        // Required fields are strict: an id of the wrong type or a missing email is an error. An
        // optional text field may be absent or null, but an object in its place is refused too.
        QVERIFY_THROWS_EXCEPTION(DecodeError,
                                 Account::fromJson(Json::parse(R"({"id": 1, "email": "e"})")));
        QVERIFY_THROWS_EXCEPTION(DecodeError, Account::fromJson(Json::parse(R"({"id": "u"})")));
        QVERIFY_THROWS_EXCEPTION(DecodeError, Account::fromJson(Json::parse(
                                                  R"({"id": "u", "email": "e", "country": {}})")));
    }

    void onlySecureAddressesGetCredentials() {
        for (const char* base : {"http:/"
                                 "/accounts.example.com",
                                 "ftp:/"
                                 "/127.0.0.1",
                                 "http:/"
                                 "/10.0.0.5:8787"}) {
            AuthClient insecure(QString::fromLatin1(base));
            QVERIFY(!insecure.isSecure());
            // The refusal is an AuthException with its own message, so it can be told from a
            // connection that merely failed.
            QCOMPARE(failure(insecure.login(QStringLiteral("a"), QStringLiteral("pw"))),
                     QStringLiteral("insecure account server address"));
            QCOMPARE(failure(insecure.me(QStringLiteral("tok"))),
                     QStringLiteral("insecure account server address"));
            test::waitFor(insecure.logout(QStringLiteral("tok"))); // still never fails
        }
        for (const char* base : {"https:/"
                                 "/accounts.example.com",
                                 "http:/"
                                 "/localhost:8787",
                                 "http:/"
                                 "/[::1]:8787"})
            QVERIFY(AuthClient(QString::fromLatin1(base)).isSecure());
    }

    // The account server redirecting to another server does not hand it the password or token.
    void redirectsElsewhereGetNoCredentials() {
        // This server would answer both requests successfully. If the client followed a redirect,
        // the calls would succeed and the expected exceptions would be missing.
        TestHttpServer elsewhere;
        elsewhere.answer("/auth/login", TestHttpServer::json(200, sessionBody));
        elsewhere.answer("/auth/me", TestHttpServer::json(200, "{\"user\": " + user + "}"));
        // A 307 asks for the same method and body again, so following it would resend the
        // password.
        m_server->answer(
            "/auth/login",
            CannedAnswer{307, {{"Location", elsewhere.url("/auth/login").toUtf8()}}, {}, {}});
        m_server->answer(
            "/auth/me",
            CannedAnswer{302, {{"Location", elsewhere.url("/auth/me").toUtf8()}}, {}, {}});
        QVERIFY_THROWS_EXCEPTION(NetworkError,
                                 test::waitFor(m_client->login(QStringLiteral("ana@example.com"),
                                                               QStringLiteral("pw_secret"))));
        QVERIFY_THROWS_EXCEPTION(NetworkError,
                                 test::waitFor(m_client->me(QStringLiteral("tok_secret"))));
        // One request for each call: the client neither retries nor follows. The empty list below
        // proves that nothing reached the second server.
        QCOMPARE(m_server->requests().size(), 2);
        QVERIFY(elsewhere.requests().isEmpty());
    }

    void deadlinesAreTheClientsOwn() {
        // The answers are correct but arrive after 1500 ms, well past the 200 ms deadlines of the
        // quick client, so only the client's own clock can end the wait.
        m_server->answer("/auth/me", CannedAnswer{200, {}, "{\"user\": " + user + "}", 1500ms});
        m_server->answer("/auth/login", CannedAnswer{200, {}, sessionBody, 1500ms});
        AuthClient quick(m_server->baseUrl().toString(), AuthDeadlines{200ms, 200ms, 200ms});
        QVERIFY_THROWS_EXCEPTION(TimeoutError, test::waitFor(quick.me(QStringLiteral("t"))));
        QVERIFY_THROWS_EXCEPTION(
            TimeoutError, test::waitFor(quick.login(QStringLiteral("a"), QStringLiteral("b"))));
        // A default-constructed value holds the deadlines used when none are given, as in init().
        // They are checked as values, because waiting for them would take many seconds.
        const AuthDeadlines product;
        QCOMPARE(product.session, std::chrono::milliseconds(20s));
        QCOMPARE(product.request, std::chrono::milliseconds(15s));
        QCOMPARE(product.logout, std::chrono::milliseconds(10s));
    }

    void sessionStoreKeepsTheTokenProtected() {
        // Declared first so that it is in place before the preferences are opened and is destroyed
        // after them.
        test::IsolatedEnvironment env;
        IniPreferences preferences;
        SecretBox secrets;
        SessionStore store(preferences, secrets);
        QVERIFY(!store.readToken());
        store.saveToken(QStringLiteral("tok_first_1234567890"));
        // The second save replaces the first, so only one token is ever kept.
        store.saveToken(QStringLiteral("tok_second_1234567890"));
        QCOMPARE(store.readToken(), QStringLiteral("tok_second_1234567890"));
        QFile file(preferences.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Reads the raw file, bypassing the store: the key is there by name, but the token must
        // not be readable in it.
        const QByteArray stored = file.readAll();
        QVERIFY(stored.contains("session_token") && !stored.contains("tok_second"));
        store.clear();
        QVERIFY(!store.readToken());
        // A value written directly, without the secret box, is returned as it stands, so a token
        // stored in plain form still works.
        preferences.setValue(QStringLiteral("session_token"), QStringLiteral("plain_old_token"));
        QCOMPARE(store.readToken(), QStringLiteral("plain_old_token"));
    }

    // A settings file with a line QSettings cannot read: signing in and out still works.
    void sessionStoreOverAnUnreadableSettingsLine() {
        test::IsolatedEnvironment env;
        const QString path = IniPreferences::defaultFilePath();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The third line has no equals sign and so is not a valid entry. The file is written
        // before IniPreferences is constructed, so the preferences start out from the damaged
        // content.
        file.write("[General]\nvoice_source=system\nno equals sign here\n");
        file.close();
        IniPreferences preferences;
        SecretBox secrets;
        SessionStore store(preferences, secrets);
        store.saveToken(QStringLiteral("tok_after_a_bad_line"));
        // A second store over the same preferences finds the token, so it is held there and not in
        // the first store object.
        QCOMPARE(SessionStore(preferences, secrets).readToken(),
                 QStringLiteral("tok_after_a_bad_line"));
        // Signing out must remove the token despite the bad line; otherwise the next read would
        // bring the session back.
        store.clear();
        QVERIFY(!store.readToken());
    }
};

QTEST_GUILESS_MAIN(TestAuthClient)
#include "tst_auth_client.moc"
