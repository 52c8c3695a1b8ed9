// The account server's security table: what an attacker, a thief of the database or a reader of
// the logs could try.
#include "accounts/auth_client.h"
#include "platform/errors.h"
#include "server/tokens.h"
#include "server_harness.h"
#include "support/isolated_environment.h"
#include "support/wait_for.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMutex>
#include <QSqlRecord>
#include <QTest>
#include <QUrlQuery>

#include <httplib.h>

#include <algorithm>
#include <future>
#include <thread>

using namespace corvena;
using corvena::test::authFailure;
using corvena::test::ServerHarness;

namespace {

// One constant serves sign-up, sign-in and the searches of database and log, so those searches
// look for the password that was really used.
const QString password = QStringLiteral("quiet-otter-42");

// Only the email varies between the accounts made this way; the optional answers stay unset.
Registration registration(const QString& email) {
    return Registration{email,        password,  QStringLiteral("Ana"), false,
                        std::nullopt, QString(), std::nullopt};
}

// Guards capturedLog while the handler is installed, because Qt calls a message handler on
// whichever thread logs, and the server answers on threads of its own.
QMutex logMutex;
QStringList capturedLog;

void captureMessage(QtMsgType, const QMessageLogContext& context, const QString& text) {
    QMutexLocker lock(&logMutex);
    // The category is put in front so that it is searched as well; it can be null, hence the
    // fallback.
    capturedLog << QString::fromLatin1(context.category ? context.category : "") +
                       QLatin1Char(' ') + text;
}

// Returns an empty string for a link without a token parameter, so a caller that searches for the
// result has to rule that out first.
std::string tokenOf(const QString& link) {
    return QUrlQuery(QUrl(link)).queryItemValue(QStringLiteral("token")).toStdString();
}

} // namespace

// Runs a real server for each test and talks to it over HTTP, through AuthClient for ordinary use
// and through raw requests where a header or body must be malformed. The outcome is judged by the
// answers, by the log and by reading the database directly. A changed server setting takes effect
// with restart(), after which the tests also build a new client from the current base URL. Time
// moves through the harness clock, except where a test measures or overlaps real work.
class TestServerSecurity : public QObject {
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so the client goes before the server and the server
    // before the environment whose root directory it was given.
    std::unique_ptr<test::IsolatedEnvironment> m_env;
    std::unique_ptr<ServerHarness> m_harness;
    std::unique_ptr<AuthClient> m_client;

    // Registering also signs in: the returned session carries a token that can be used at once.
    Session signUp(const QString& email) {
        return test::waitFor(m_client->registerAccount(registration(email)));
    }
    // Every value of every table, as text.
    QString databaseText() {
        QString text;
        // The list is kept by hand, so a new table must be added here or its values escape the
        // search.
        for (const char* table :
             {"users", "sessions", "mail_links", "login_failures", "oauth_states"}) {
            const auto query = m_harness->server().database().run(QStringLiteral("SELECT * FROM ") +
                                                                  QLatin1String(table));
            while (query->next()) {
                // The line feed after each value keeps the end of one and the start of the next
                // from forming a false match.
                for (int i = 0; i < query->record().count(); ++i)
                    text += query->value(i).toString() + QLatin1Char('\n');
            }
        }
        return text;
    }
    // Passes the Authorization value on exactly as given, so that malformed ones reach the server
    // too. 401 means that no session was found for it.
    int meStatus(const std::string& authorization) {
        return m_harness->request("GET", "/auth/me", {}, {}, {{"Authorization", authorization}})
            .status;
    }

private Q_SLOTS:
    void initTestCase() {
        CORVENA_PREPARE_TEST_DATABASE();
        // Silences the info lines of the HTTP category. The test that reads the log lifts this
        // filter and has to set it again.
        QLoggingCategory::setFilterRules(QStringLiteral("corvena.accountd.http.info=false"));
    }
    // Runs before each test and each data row, so accounts, failure counts and changed settings do
    // not carry over.
    void init() {
        m_env = std::make_unique<test::IsolatedEnvironment>();
        m_harness = std::make_unique<ServerHarness>(m_env->root());
        m_harness->start();
        m_client = std::make_unique<AuthClient>(m_harness->baseUrl());
    }
    void cleanup() {
        m_client.reset();
        m_harness.reset();
        m_env.reset();
    }

    void secretsNeverStoredInClear() {
        const Session created = signUp(QStringLiteral("ana@example.com"));
        const Session signedIn =
            test::waitFor(m_client->login(QStringLiteral("ana@example.com"), password));
        // Only the server's clock moves on, by 61 seconds; the test does not wait.
        m_harness->clock().advance(61 * 1000);
        test::waitFor(m_client->forgotPassword(QStringLiteral("ana@example.com")));
        const std::string verify = tokenOf(m_harness->latestLink(QStringLiteral("/auth/verify")));
        const std::string reset = tokenOf(m_harness->latestLink(QStringLiteral("/auth/reset")));
        // An empty string is contained in any text, so an empty token would fail the search below
        // for the wrong reason.
        QVERIFY(!verify.empty() && !reset.empty());

        // Read while both links are still unused and both sessions still valid, so that the rows
        // belonging to them are there to be searched.
        const QString stored = databaseText();
        for (const std::string& secret : {created.token.toStdString(), signedIn.token.toStdString(),
                                          verify, reset, password.toStdString()})
            QVERIFY2(!stored.contains(QString::fromStdString(secret)), secret.c_str());
        // What is stored is the hash: the server finds the session by it.
        QVERIFY(stored.contains(
            QString::fromStdString(server::tokens::sha256Hex(signedIn.token.toStdString()))));
        // Together with the search for the clear password, this shows that a password was stored
        // and in what form: an Argon2id text of version 19.
        QVERIFY(stored.contains(QStringLiteral("$argon2id$v=19$")));
    }

    void passwordsAndTokensNeverLogged() {
        QLoggingCategory::setFilterRules(QStringLiteral("corvena.*=true"));
        // Emptied before the handler goes in, when nothing can be appending yet.
        capturedLog.clear();
        const auto previous = qInstallMessageHandler(captureMessage);
        // A mail that cannot be handed on is logged too.
        m_harness->config().mail.sendmail = m_env->root() + QStringLiteral("/no-such-sendmail");
        m_harness->restart();
        m_client = std::make_unique<AuthClient>(m_harness->baseUrl());
        const Session session = signUp(QStringLiteral("ana@example.com"));
        // A wrong password is searched for as well, since it may be a near miss of the right one.
        authFailure(
            m_client->login(QStringLiteral("ana@example.com"), QStringLiteral("wrong-password-1")));
        const Session again =
            test::waitFor(m_client->login(QStringLiteral("ana@example.com"), password));
        test::waitFor(
            m_client->changePassword(again.token, password, QStringLiteral("brisk-heron-77")));
        test::waitFor(m_client->me(again.token));
        // Puts a live token into the query of a URL, where a log line that printed the whole
        // request target would reveal it.
        m_harness->request("GET", "/auth/reset?token=" + again.token.toStdString());
        // The server stops first, so its last lines are still captured and none of its threads
        // appends afterwards. That is what allows the list to be joined below without the mutex.
        m_harness->stop();
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QStringLiteral("corvena.accountd.http.info=false"));

        const QString log = capturedLog.join(QLatin1Char('\n'));
        // These two lines prove that requests and failed mails were really captured; without them
        // an empty log would pass the search that follows.
        QVERIFY(log.contains(QStringLiteral("POST /auth/login 401")));
        QVERIFY(log.contains(QStringLiteral("verification mail not sent")));
        for (const QString& secret : {password, QStringLiteral("wrong-password-1"),
                                      QStringLiteral("brisk-heron-77"), session.token, again.token})
            QVERIFY2(!log.contains(secret), qPrintable(secret));
    }

    // The payloads would leave traces that the test looks for: a dropped table breaks the user
    // count, a condition that is always true signs someone in, deleted sessions end the victim's,
    // and the update marks an email as verified.
    void sqlInjectionInEveryTextField_data() {
        QTest::addColumn<QString>("payload");
        QTest::newRow("drop table") << "x'); DROP TABLE users; --";
        QTest::newRow("always true") << "' OR '1'='1";
        QTest::newRow("double quotes") << "\" OR \"\"=\"";
        QTest::newRow("stacked") << "1; DELETE FROM sessions";
        QTest::newRow("comment and escape") << "\\'; UPDATE users SET email_verified=1 --";
        // Question marks inside a value must remain text and not be counted as places for bound
        // parameters.
        QTest::newRow("placeholder") << "?, ?, ?) --";
    }
    void sqlInjectionInEveryTextField() {
        QFETCH(QString, payload);
        const Session victim = signUp(QStringLiteral("victim@example.com"));
        // The email is the one field that is checked for its form, so here the payload is turned
        // down before anything is stored.
        QCOMPARE(authFailure(m_client->registerAccount(
                     registration(payload + QStringLiteral("@example.com")))),
                 QStringLiteral("Enter a valid email address."));
        QCOMPARE(authFailure(m_client->login(payload, payload)),
                 QStringLiteral("Invalid email or password."));
        QCOMPARE(authFailure(m_client->login(QStringLiteral("victim@example.com"), payload)),
                 QStringLiteral("Invalid email or password."));
        // An unreadable address is answered as a success, not as an error, so the answer says
        // nothing about which accounts exist.
        test::waitFor(m_client->forgotPassword(payload));

        // In every free text field it is kept and read back as typed.
        const Session session = test::waitFor(m_client->registerAccount(Registration{
            QStringLiteral("p@example.com"), password, payload, true, payload, payload, payload}));
        const auto account = test::waitFor(m_client->me(session.token));
        QCOMPARE(account->name, payload);
        QCOMPARE(account->marketingSource, payload);
        QCOMPARE(account->useCase, payload);
        // The payload is treated as an ordinary wrong password.
        QCOMPARE(authFailure(m_client->changePassword(session.token, payload,
                                                      QStringLiteral("brisk-heron-77"))),
                 QStringLiteral("Current password is incorrect."));

        // The victim's session must still work and its email must still be unverified, which
        // covers the payloads aimed at other people's rows.
        const auto untouched = test::waitFor(m_client->me(victim.token));
        QVERIFY(untouched && !untouched->emailVerified);
        const auto count =
            m_harness->server().database().run(QStringLiteral("SELECT COUNT(*) FROM users"));
        QVERIFY(count->next());
        QCOMPARE(count->value(0).toInt(), 2);
    }

    void oversizedAndMalformedBodies_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        // The body is 65537 blanks. Its size decides before its content does, otherwise the answer
        // would be 400 for invalid JSON.
        QTest::newRow("64 KiB and one byte")
            << QByteArray("/auth/login") << QByteArray(64 * 1024 + 1, ' ') << 413;
        QTest::newRow("truncated")
            << QByteArray("/auth/register") << QByteArray("{\"email\":\"a@b.co") << 400;
        // 30000 bytes stay under the size limit, so this body reaches the parser and tests its
        // handling of depth.
        QTest::newRow("deep nesting") << QByteArray("/auth/login") << QByteArray(30000, '[') << 400;
        // All 20000 brackets are closed here, so this is well-formed JSON, but its top level is an
        // array and not an object.
        QTest::newRow("deep but whole")
            << QByteArray("/auth/login") << QByteArray(20000, '[') + QByteArray(20000, ']') << 400;
        // The bytes FF and FE occur nowhere in valid UTF-8.
        QTest::newRow("bad utf-8")
            << QByteArray("/auth/login")
            << QByteArray("{\"email\":\"\xff\xfe\",\"password\":\"x\"}") << 400;
        // The doubled backslash sends the six characters of a JSON escape, so the body itself is
        // clean text and the NUL appears only once it is decoded. Code that treats the password as
        // a C string would stop after "quiet".
        QTest::newRow("nul in password")
            << QByteArray("/auth/register")
            << QByteArray("{\"email\":\"n@example.com\",\"password\":\"quiet\\u0000otter-42\"}")
            << 400;
        // No Authorization header is sent, and that is answered first: 401 and not the 400 that
        // the wrong type would earn.
        QTest::newRow("password an object")
            << QByteArray("/auth/password") << QByteArray("{\"current\":{},\"new\":\"x\"}") << 401;
        // The exponent is far beyond the range of a double, so the number cannot be represented at
        // all.
        QTest::newRow("huge number")
            << QByteArray("/auth/forgot") << QByteArray("{\"email\":1e999999}") << 400;
        QTest::newRow("empty") << QByteArray("/auth/forgot") << QByteArray() << 400;
    }
    void oversizedAndMalformedBodies() {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        const auto answer =
            m_harness->request("POST", path.toStdString(), body.toStdString(), "application/json");
        QTEST(answer.status, "status");
        // The parse and at() throw if the answer is not JSON or has no error field, so each
        // refusal, the 413 included, must have the same shape.
        const auto json = nlohmann::json::parse(answer.body);
        QVERIFY(json.at("error").is_string());
        // The server is still there.
        QCOMPARE(meStatus("Bearer x"), 401);
    }

    // Gathers tokens that ended in three ways: by logout, by a password change made from another
    // session, and by deletion of the account. The session that changes the password keeps
    // working.
    void endedAndForgedTokensRefused() {
        const Session loggedOut = signUp(QStringLiteral("a@example.com"));
        const Session kept =
            test::waitFor(m_client->login(QStringLiteral("a@example.com"), password));
        const Session otherDevice =
            test::waitFor(m_client->login(QStringLiteral("a@example.com"), password));
        test::waitFor(m_client->logout(loggedOut.token));
        test::waitFor(
            m_client->changePassword(kept.token, password, QStringLiteral("brisk-heron-77")));
        const Session deleted = signUp(QStringLiteral("d@example.com"));
        test::waitFor(m_client->deleteAccount(deleted.token));

        const std::string good = kept.token.toStdString();
        // The valid token has to work first, or the 401s below would prove nothing.
        QCOMPARE(meStatus("Bearer " + good), 200);
        // The scheme name is case-insensitive; the token is not.
        QCOMPARE(meStatus("bearer " + good), 200);
        // Besides the ended tokens there are a well-formed one that was not issued, wrong
        // spellings of the header, and the hash of the good token. The database holds that hash,
        // but the server hashes what it receives, so presenting the hash finds no session.
        for (const std::string& header :
             {"Bearer " + loggedOut.token.toStdString(),
              "Bearer " + otherDevice.token.toStdString(), "Bearer " + deleted.token.toStdString(),
              "Bearer " + server::tokens::newToken(),
              "Bearer " + QString::fromStdString(good).toUpper().toStdString(), "Bearer  " + good,
              "Basic " + good, good, "Bearer " + server::tokens::sha256Hex(good),
              std::string("Bearer ' OR '1'='1")})
            QVERIFY2(meStatus(header) == 401, header.c_str());
    }

    void resetLinkWorksOnceEvenWhenRaced() {
        signUp(QStringLiteral("ana@example.com"));
        m_harness->clock().advance(61 * 1000);
        test::waitFor(m_client->forgotPassword(QStringLiteral("ana@example.com")));
        const std::string token = tokenOf(m_harness->latestLink(QStringLiteral("/auth/reset")));
        const std::string base = m_harness->baseUrl().toStdString();
        const auto post = [&](const std::string& pw) {
            // The task can outlive this call, and pw may refer to a temporary string. Capturing by
            // value gives the task its own copies of the password, token and base URL.
            return std::async(std::launch::async, [=] {
                httplib::Client client(base);
                const auto result = client.Post("/auth/reset", "token=" + token + "&password=" + pw,
                                                "application/x-www-form-urlencoded");
                // 0 stands for no HTTP answer at all, which matches none of the expected statuses.
                return result ? result->status : 0;
            });
        };
        auto first = post("brisk-heron-77");
        auto second = post("calm-walrus-31");
        std::vector<int> statuses{first.get(), second.get()};
        // Either request may win, so the statuses are sorted: exactly one must be 200 and the
        // other 410.
        std::sort(statuses.begin(), statuses.end());
        QCOMPARE(statuses, (std::vector<int>{200, 410}));
        QCOMPARE(m_harness
                     ->request("POST", "/auth/reset", "token=" + token + "&password=late-lynx-55",
                               "application/x-www-form-urlencoded")
                     .status,
                 410);
        // The late attempt must not only be answered with 410 but also leave the password
        // unchanged.
        QCOMPARE(authFailure(m_client->login(QStringLiteral("ana@example.com"),
                                             QStringLiteral("late-lynx-55"))),
                 QStringLiteral("Invalid email or password."));
    }

    // A reset that lands while a sign-in with the old password is being checked, or while that
    // sign-in rehashes the password for a new cost: in every order the reset stands. The old
    // password signs in no more, no session of it survives, the new password works.
    void aResetDuringASignInStands_data() {
        QTest::addColumn<bool>("resetFirst");
        QTest::newRow("reset lands during the check") << true;
        QTest::newRow("reset lands during the rehash") << false;
    }
    void aResetDuringASignInStands() {
        QFETCH(bool, resetFirst);
        // A cost slow enough that the two requests overlap.
        m_harness->config().hashCost = server::HashCost{32 * 1024, 4};
        m_harness->restart();
        m_client = std::make_unique<AuthClient>(m_harness->baseUrl());
        signUp(QStringLiteral("ana@example.com"));
        if (!resetFirst) { // the next sign-in finds the stored hash outdated and redoes it
            // The account was hashed with 4 passes and survives the restart. With 5 passes
            // configured, its hash no longer matches the cost, which brings on the rehash.
            m_harness->config().hashCost = server::HashCost{32 * 1024, 5};
            m_harness->restart();
            m_client = std::make_unique<AuthClient>(m_harness->baseUrl());
        }
        m_harness->clock().advance(61 * 1000);
        test::waitFor(m_client->forgotPassword(QStringLiteral("ana@example.com")));
        const std::string token = tokenOf(m_harness->latestLink(QStringLiteral("/auth/reset")));

        const std::string base = m_harness->baseUrl().toStdString();
        QElapsedTimer timer;
        timer.start();
        // Times one sign-in to learn how long a check takes on this machine. The password is wrong
        // on purpose: a rehash needs the right one, so the stored hash stays outdated for the
        // race.
        QCOMPARE(authFailure(m_client->login(QStringLiteral("ana@example.com"),
                                             QStringLiteral("wrong-guess-11"))),
                 QStringLiteral("Invalid email or password."));
        const auto half = std::chrono::milliseconds(timer.elapsed() / 2);
        const auto signIn = [&](std::chrono::milliseconds after) {
            return std::async(std::launch::async, [=] {
                std::this_thread::sleep_for(after);
                httplib::Client client(base);
                const auto result = client.Post("/auth/login",
                                                R"({"email": "ana@example.com", "password": ")" +
                                                    password.toStdString() + R"("})",
                                                "application/json");
                // An empty string covers both a refused sign-in and a lost connection.
                if (!result || result->status != 200)
                    return std::string();
                return nlohmann::json::parse(result->body)["token"].get<std::string>();
            });
        };
        const auto reset = [&](std::chrono::milliseconds after) {
            return std::async(std::launch::async, [=] {
                std::this_thread::sleep_for(after);
                httplib::Client client(base);
                const auto result =
                    client.Post("/auth/reset", "token=" + token + "&password=brisk-heron-77",
                                "application/x-www-form-urlencoded");
                return result ? result->status : 0;
            });
        };
        // If a check takes 100 ms, half is 50. With the reset first, it lands at about 100 while
        // the sign-in checks from 50 to 150. Otherwise the sign-in checks until 100 and then
        // rehashes until about 200, and the reset, begun at 50, lands at about 150.
        auto signedIn = signIn(resetFirst ? half : std::chrono::milliseconds(0));
        auto resetDone = reset(resetFirst ? std::chrono::milliseconds(0) : half);
        // Whatever the order, the reset itself must succeed.
        QCOMPARE(resetDone.get(), 200);
        const std::string session = signedIn.get();
        // The sign-in may be refused or may get a session, depending on timing; a session it did
        // get must have been ended by the reset.
        if (!session.empty())
            QCOMPARE(meStatus("Bearer " + session), 401);
        QCOMPARE(authFailure(m_client->login(QStringLiteral("ana@example.com"), password)),
                 QStringLiteral("Invalid email or password."));
        QVERIFY(test::waitFor(m_client->login(QStringLiteral("ana@example.com"),
                                              QStringLiteral("brisk-heron-77")))
                    .user.email == QStringLiteral("ana@example.com"));
    }

    // Guesses sent all at once meet the failure count one after another: no more of them are
    // checked against the password than the backoff allows one by one.
    void parallelGuessesMeetTheBackoff() {
        m_harness->config().hashCost = server::HashCost{8 * 1024, 2};
        m_harness->restart();
        m_client = std::make_unique<AuthClient>(m_harness->baseUrl());
        signUp(QStringLiteral("ana@example.com"));
        const std::string base = m_harness->baseUrl().toStdString();
        std::vector<std::future<int>> guesses;
        for (int i = 0; i < 64; ++i)
            guesses.push_back(std::async(std::launch::async, [base, i] {
                httplib::Client client(base);
                const auto result =
                    client.Post("/auth/login",
                                R"({"email": "ana@example.com", "password": "guess-)" +
                                    std::to_string(i) + R"("})",
                                "application/json");
                return result ? result->status : 0;
            }));
        // 401 means that the guess was compared with the password, 429 that it was turned away
        // before that.
        int checked = 0;
        int refused = 0;
        for (auto& guess : guesses) {
            const int status = guess.get();
            checked += status == 401;
            refused += status == 429;
        }
        // Any other status, including the 0 of a failed connection, makes the sum fall short and
        // fails the test.
        QCOMPARE(checked + refused, 64);
        // 30 is an upper bound and not the exact number of guesses let through; without a shared
        // count all 64 would come back as 401.
        QVERIFY2(checked <= 30, qPrintable(QString::number(checked)));
    }

    void oauthStateReplayedOrMoved() {
        auto& github = m_harness->config().github;
        github.clientId = QStringLiteral("id");
        github.clientSecret = QStringLiteral("secret");
        // github is a reference into the configuration, so its two values are already set, and
        // Google receives a copy of them. Both providers have to be configured for the attempts to
        // cross over below.
        m_harness->config().google = github;
        m_harness->restart();
        m_client = std::make_unique<AuthClient>(m_harness->baseUrl());
        const std::string state = AuthClient::newOAuthState().toStdString();
        const auto first = m_harness->request("GET", "/auth/oauth/github/start?state=" + state);
        QCOMPARE(first.status, 302);
        // A state can start one sign-in only, whether it is repeated with the same provider or
        // taken to the other.
        QCOMPARE(m_harness->request("GET", "/auth/oauth/github/start?state=" + state).status, 400);
        QCOMPARE(m_harness->request("GET", "/auth/oauth/google/start?state=" + state).status, 400);
        // The state was drawn for GitHub: Google's callback does not take it.
        const std::string cookie =
            first.header("Set-Cookie").substr(0, first.header("Set-Cookie").find(';'));
        QCOMPARE(m_harness
                     ->request("GET", "/auth/oauth/google/callback?code=c&state=" + state, {}, {},
                               {{"Cookie", cookie}})
                     .status,
                 400);
        // The reverse of the case before: the provider fits the state, but the cookie is not the
        // one that the start request set.
        QCOMPARE(m_harness
                     ->request("GET", "/auth/oauth/github/callback?code=c&state=" + state, {}, {},
                               {{"Cookie", "corvena_oauth_x=forged"}})
                     .status,
                 400);
        // A state of the wrong form is refused by the exchange as well.
        QCOMPARE(m_harness->request("GET", "/auth/oauth/exchange?state=short").status, 400);
    }

    // Compares how long a wrong password takes for an account that exists and for one that does
    // not. A clear difference would reveal which addresses are registered, even though the status
    // is the same.
    void enumerationTimingGap() {
        // A cost at which a skipped hash would show: tens of milliseconds per hash.
        m_harness->config().hashCost = server::HashCost{16 * 1024, 1};
        m_harness->restart();
        m_client = std::make_unique<AuthClient>(m_harness->baseUrl());
        signUp(QStringLiteral("ana@example.com"));
        const auto timed = [&](const std::string& email) {
            QElapsedTimer timer;
            timer.start();
            const auto answer = m_harness->request(
                "POST", "/auth/login",
                "{\"email\":\"" + email + "\",\"password\":\"wrong-guess-1\"}", "application/json");
            const qint64 ns = timer.nsecsElapsed();
            return std::make_pair(answer.status, ns);
        };
        std::vector<qint64> known, unknown;
        // Known and unknown addresses take turns, so a change in the machine's load falls on both.
        // The 401 checks make sure that no measured attempt was cut short by the backoff.
        for (int i = 0; i < 9; ++i) {
            const auto [s1, t1] = timed("ana@example.com");
            const auto [s2, t2] = timed("nobody" + std::to_string(i) + "@example.com");
            QCOMPARE(s1, 401);
            QCOMPARE(s2, 401);
            known.push_back(t1);
            unknown.push_back(t2);
        }
        std::sort(known.begin(), known.end());
        std::sort(unknown.begin(), unknown.end());
        // With nine sorted values, index 4 is the median, so a few slow outliers do not matter.
        // Medians of 38 ms for unknown and 40 ms for known give 0.95, well inside the bounds.
        const double ratio = double(unknown[4]) / double(known[4]);
        qInfo("median known %.1f ms, unknown %.1f ms", known[4] / 1e6, unknown[4] / 1e6);
        // A skipped hash would put the ratio near 0.05; the bounds leave room for a busy machine.
        QVERIFY2(ratio > 0.4 && ratio < 2.5, qPrintable(QString::number(ratio)));
    }
};

// Runs the slots in the order in which they are declared. The name of a test on the command line
// runs that one alone, which helps with the slow ones.
QTEST_GUILESS_MAIN(TestServerSecurity)
#include "tst_server_security.moc"
