// The application's AuthClient against the real account server on 127.0.0.1.
#include "accounts/auth_client.h"
#include "platform/errors.h"
#include "server/tokens.h"
#include "server_harness.h"
#include "support/isolated_environment.h"
#include "support/wait_for.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>

using namespace corvena;
using corvena::test::ServerHarness;

namespace {

// The test clock is moved in milliseconds: a minute is 60,000 and a day 86,400,000. Tests add 1 to
// either to land just past a limit.
constexpr qint64 minute = 60 * 1000;
constexpr qint64 day = 24 * 60 * minute;
const QString password = QStringLiteral("quiet-otter-42");

// Fills the registration by position, so the values must follow the field order of Registration.
// Consent is true and the locale is pt_PT here, which profileAndPasswordChange() and
// registerSignInAndRead() rely on when they check consent and country.
Registration registration(const QString& email, const QString& pw = password) {
    return Registration{email,
                        pw,
                        QStringLiteral("Ana"),
                        true,
                        QStringLiteral("Blog or article"),
                        QStringLiteral("explainers"),
                        QStringLiteral("pt_PT")};
}

using corvena::test::authFailure;

// Reads one query parameter out of a mailed link; a missing key gives an empty string.
QString queryValue(const std::string& url, const char* key) {
    return QUrlQuery(QUrl(QString::fromStdString(url))).queryItemValue(QString::fromLatin1(key));
}

} // namespace

// Each test drives a server through AuthClient, and through raw requests where the status code or
// exact body matters. Time passes only by advancing the harness clock, so limits of minutes, hours
// or months are checked without waiting. Tests that restart the server must also replace m_client.
class TestAccountServer : public QObject {
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so the environment, whose folder the harness was
    // given, outlives both the harness and the client.
    std::unique_ptr<test::IsolatedEnvironment> m_env;
    std::unique_ptr<ServerHarness> m_harness;
    std::unique_ptr<AuthClient> m_client;

    // The base URL is read after the start, and the client is built from it. Restarting tests
    // repeat that step for the same reason.
    void startServer() {
        m_harness->start();
        m_client = std::make_unique<AuthClient>(m_harness->baseUrl());
    }
    // Registers with the shared default password, so a later login with `password` fits the
    // account. Refusals are tested with authFailure() instead, which yields the message.
    Session signUp(const QString& email) {
        return test::waitFor(m_client->registerAccount(registration(email)));
    }

private Q_SLOTS:
    void initTestCase() {
        CORVENA_PREPARE_TEST_DATABASE();
        // Turns off the info messages of this one logging category; its warnings still appear.
        QLoggingCategory::setFilterRules(QStringLiteral("corvena.accountd.http.info=false"));
    }
    // Qt Test runs this before each test function and again before each data row. Accounts, mails,
    // rate-limit counts and clock therefore start fresh, and no row sees what an earlier one left.
    void init() {
        m_env = std::make_unique<test::IsolatedEnvironment>();
        m_harness = std::make_unique<ServerHarness>(m_env->root());
        startServer();
    }
    // Also runs after a failed check, which returns early from the test. The client goes first,
    // then the server it talks to, then the folder.
    void cleanup() {
        m_client.reset();
        m_harness.reset();
        m_env.reset();
    }

    void registerSignInAndRead() {
        const Session created = signUp(QStringLiteral("  Ana.Silva@Example.com "));
        QVERIFY(server::tokens::isToken(created.token.toStdString()));
        const Account& user = created.user;
        // The spaces around the typed address are dropped, but its capitals are kept for display.
        QCOMPARE(user.email, QStringLiteral("Ana.Silva@Example.com"));
        QCOMPARE(user.name, QStringLiteral("Ana"));
        QVERIFY(user.marketingConsent && !user.emailVerified);
        QCOMPARE(user.marketingSource, QStringLiteral("Blog or article"));
        QCOMPARE(user.useCase, QStringLiteral("explainers"));
        // The country is taken from the region part of the locale: pt_PT gives PT.
        QCOMPARE(user.country, QStringLiteral("PT"));
        // An exact time can be expected because the server reads the harness clock, which has not
        // been advanced yet.
        QCOMPARE(user.createdAt, QStringLiteral("2026-03-01T12:00:00Z"));

        // E-mail addresses are one account whatever their case.
        const Session signedIn =
            test::waitFor(m_client->login(QStringLiteral("ana.silva@example.com"), password));
        // A sign-in opens a session of its own and leaves the earlier one alone, so both tokens
        // read the same account below.
        QVERIFY(signedIn.token != created.token);
        QCOMPARE(signedIn.user, user);
        QCOMPARE(test::waitFor(m_client->me(signedIn.token)), user);
        QCOMPARE(test::waitFor(m_client->me(created.token)), user);

        // A bare registration: no name, no source, no use case, no locale.
        const Session bare = test::waitFor(m_client->registerAccount(
            Registration{QStringLiteral("bo@example.org"), password, QString(), false,
                         QStringLiteral("Other"), QString(), std::nullopt}));
        // An empty name is stored as no name, and the source "Other" as no source. Without a
        // locale there is no country.
        QVERIFY(!bare.user.name && !bare.user.marketingSource && !bare.user.country);
        QVERIFY(!bare.user.marketingConsent);
    }

    // Each row is an address, a password and the exact message expected. Where several rules are
    // broken, the message also fixes which one is checked first.
    void registrationRefusals_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        // The password is empty too, yet the message is about the address: the address is checked
        // first.
        QTest::newRow("empty") << ""
                               << ""
                               << "Enter a valid email address.";
        QTest::newRow("no domain") << "ana@" << password << "Enter a valid email address.";
        // A line break in the address would start a header line of its own in the mail, where the
        // address stands after "To:".
        QTest::newRow("header break")
            << "ana@example.com\r\nBcc: x@y.z" << password << "Enter a valid email address.";
        // Seven characters, one short of the limit.
        QTest::newRow("seven characters") << "ana@example.com"
                                          << "q-o-4_2"
                                          << "Password must be at least 8 characters.";
        // Nine characters, so the length rule passes and the refusal comes from the check for
        // common passwords.
        QTest::newRow("common") << "ana@example.com"
                                << "password1"
                                << "This password is too common or too easy to guess. Choose "
                                   "another.";
        // Exactly eight characters: the length is accepted and the easy pattern is what gets
        // refused.
        QTest::newRow("keyboard run") << "ana@example.com"
                                      << "12345678"
                                      << "This password is too common or too easy to guess. "
                                         "Choose another.";
        // The password is the part of the address before the @ with other capitals and two digits
        // added. The comparison must therefore ignore case and look past an exact match.
        QTest::newRow("the e-mail") << "marta.kowalska@example.com"
                                    << "Marta.Kowalska99"
                                    << "Password is too close to your email address.";
        // Differs from the account created in the test body by case alone, so it counts as the
        // same address.
        QTest::newRow("taken") << "TAKEN@example.com" << password
                               << "An account with this email already exists.";
    }
    void registrationRefusals() {
        QFETCH(QString, email);
        // This local variable hides the file's `password` constant inside the function. signUp()
        // below still registers with the constant.
        QFETCH(QString, password);
        // The server is new for each row, so the account that the "taken" row collides with has to
        // be created every time.
        signUp(QStringLiteral("taken@example.com"));
        QTEST(authFailure(m_client->registerAccount(registration(email, password))), "message");
    }

    void signInRefusalsLookAlike() {
        signUp(QStringLiteral("ana@example.com"));
        // The message for a known address with a wrong password becomes the yardstick for the
        // other refusals.
        const QString wrong =
            authFailure(m_client->login(QStringLiteral("ana@example.com"), QStringLiteral("nope")));
        QCOMPARE(wrong, QStringLiteral("Invalid email or password."));
        QCOMPARE(authFailure(m_client->login(QStringLiteral("nobody@example.com"), password)),
                 wrong);
        QCOMPARE(authFailure(m_client->login(QString(), QString())), wrong);
        // The client gives back a message alone, so raw requests compare status and whole body for
        // a known and an unknown address. Any difference between them would tell whether an
        // account exists.
        const auto known =
            m_harness->request("POST", "/auth/login",
                               R"({"email":"ana@example.com","password":"x"})", "application/json");
        const auto unknown =
            m_harness->request("POST", "/auth/login",
                               R"({"email":"zed@example.com","password":"x"})", "application/json");
        QCOMPARE(known.status, 401);
        QCOMPARE(unknown.status, known.status);
        QCOMPARE(unknown.body, known.body);
        // The password is taken exactly as typed.
        QCOMPARE(authFailure(m_client->login(QStringLiteral("ana@example.com"), password + " ")),
                 wrong);
    }

    void profileAndPasswordChange() {
        const Session first = signUp(QStringLiteral("ana@example.com"));
        // A second session of the same account, used to see what a change made through the first
        // one does elsewhere.
        const Session second =
            test::waitFor(m_client->login(QStringLiteral("ana@example.com"), password));
        const Account updated = test::waitFor(m_client->updateProfile(first.token, false));
        QVERIFY(!updated.marketingConsent);
        // Consent was true at registration. Reading false through the other session shows that the
        // change is kept with the account, not the session.
        QVERIFY(!test::waitFor(m_client->me(second.token))->marketingConsent);

        // A valid session is not enough: the current password is asked for again. Neither this
        // refusal nor the next changes anything, as the successful change below still gives the
        // old password.
        QCOMPARE(authFailure(m_client->changePassword(first.token, QStringLiteral("wrong-one"),
                                                      QStringLiteral("brisk-heron-77"))),
                 QStringLiteral("Current password is incorrect."));
        QCOMPARE(
            authFailure(m_client->changePassword(first.token, password, QStringLiteral("short"))),
            QStringLiteral("Password must be at least 8 characters."));
        test::waitFor(
            m_client->changePassword(first.token, password, QStringLiteral("brisk-heron-77")));
        // The session that changed it stays; every other one ends.
        QVERIFY(test::waitFor(m_client->me(first.token)));
        // A session that has ended makes me() answer empty rather than fail, so the tests check it
        // as a condition.
        QVERIFY(!test::waitFor(m_client->me(second.token)));
        QCOMPARE(authFailure(m_client->login(QStringLiteral("ana@example.com"), password)),
                 QStringLiteral("Invalid email or password."));
        test::waitFor(
            m_client->login(QStringLiteral("ana@example.com"), QStringLiteral("brisk-heron-77")));

        QCOMPARE(authFailure(m_client->updateProfile(QStringLiteral("0123"), true)),
                 QStringLiteral("Not signed in."));
        // The password given as current is no longer right either, but the answer is about the
        // session, which is checked first.
        QCOMPARE(authFailure(m_client->changePassword(QStringLiteral("x"), password, password)),
                 QStringLiteral("Not signed in."));
    }

    void logoutAndDelete() {
        const Session one = signUp(QStringLiteral("ana@example.com"));
        const Session two =
            test::waitFor(m_client->login(QStringLiteral("ana@example.com"), password));
        // Signing out ends this one session; the other stays usable and is the one that deletes
        // the account.
        test::waitFor(m_client->logout(one.token));
        QVERIFY(!test::waitFor(m_client->me(one.token)));
        QVERIFY(test::waitFor(m_client->me(two.token)));

        test::waitFor(m_client->deleteAccount(two.token));
        QVERIFY(!test::waitFor(m_client->me(two.token)));
        // Deletion ended the session as well, so repeating it with the same token is an error,
        // unlike me(), which just answers empty.
        QCOMPARE(authFailure(m_client->deleteAccount(two.token)),
                 QStringLiteral("could not delete account"));
        QCOMPARE(authFailure(m_client->login(QStringLiteral("ana@example.com"), password)),
                 QStringLiteral("Invalid email or password."));
        // The address is free again.
        signUp(QStringLiteral("ana@example.com"));
    }

    void verificationMail() {
        const Session session = signUp(QStringLiteral("ana@example.com"));
        // Registering sends the first verification mail by itself, and that mail already counts
        // for the one-minute limit tested below.
        QCOMPARE(m_harness->mails().size(), 1);
        const QString mail = m_harness->mails().first();
        QVERIFY(mail.contains(QStringLiteral("To: ana@example.com\r\n")));
        const QString link = m_harness->latestLink(QStringLiteral("/auth/verify"));
        QVERIFY(!link.isEmpty());

        // One mail per address and minute.
        QCOMPARE(authFailure(m_client->resendVerification(session.token)),
                 QStringLiteral("An email was sent less than a minute ago. Try again shortly."));
        // One millisecond past the minute, counted from the registration mail.
        m_harness->clock().advance(minute + 1);
        test::waitFor(m_client->resendVerification(session.token));
        QCOMPARE(m_harness->mails().size(), 2);

        const auto opened = m_harness->request("GET", link.toStdString());
        QCOMPARE(opened.status, 200);
        QVERIFY(opened.body.find("Your email address is verified.") != std::string::npos);
        // A result of 0 means the policy starts with this directive. A missing header would give
        // npos and fail the check.
        QVERIFY(opened.header("Content-Security-Policy").find("default-src 'none'") == 0);
        QVERIFY(test::waitFor(m_client->me(session.token))->emailVerified);
        // The link is used up by its first opening; 410 says it is gone for good.
        QCOMPARE(m_harness->request("GET", link.toStdString()).status, 410);
        // The last mail went out without the clock moving since, so the one-minute limit would
        // apply too. Being verified already takes precedence.
        QCOMPARE(authFailure(m_client->resendVerification(session.token)),
                 QStringLiteral("Your email is already verified."));

        // A verify link older than a day does not work.
        const Session other = signUp(QStringLiteral("bo@example.com"));
        // The newest mail is now the one to the second address, so this is that account's link and
        // not the one used above.
        const QString late = m_harness->latestLink(QStringLiteral("/auth/verify"));
        m_harness->clock().advance(day + 1);
        QCOMPARE(m_harness->request("GET", late.toStdString()).status, 410);
        QVERIFY(!test::waitFor(m_client->me(other.token))->emailVerified);
    }

    // Replaces the harness's own mail collection with an outside program and checks both the
    // arguments and the text that program receives.
    void mailThroughSendmail() {
        // A sendmail-compatible program: it records its arguments and the mail it is given.
        const QString script = m_env->root() + QStringLiteral("/sendmail");
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The script writes next to itself: one argument per line into sendmail.args, and its
        // standard input into sendmail.mail. The doubled backslash leaves \n for the shell's
        // printf to interpret.
        file.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\ncat > \"$0.mail\"\n");
        file.close();
        // Without the execute permission the server could not run the script.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_harness->config().mail.sendmail = script;
        // The changed mail setting is in place before the server starts again. The client is then
        // rebuilt from the new base URL.
        m_harness->restart();
        m_client = std::make_unique<AuthClient>(m_harness->baseUrl());
        signUp(QStringLiteral("ana@example.com"));
        QFile args(script + QStringLiteral(".args"));
        QVERIFY(args.open(QIODevice::ReadOnly));
        // With -i, a line holding a single dot does not end the mail. The -- ends the options, so
        // an address starting with a dash cannot be read as one. The file is read as soon as
        // signUp() returns, so the mail must be handed over before the registration is answered.
        QCOMPARE(args.readAll(), QByteArray("-i\n--\nana@example.com\n"));
        QFile mail(script + QStringLiteral(".mail"));
        QVERIFY(mail.open(QIODevice::ReadOnly));
        QVERIFY(mail.readAll().contains("/auth/verify?token="));
        QVERIFY(m_harness->mails().isEmpty());
    }

    void forgotAndReset() {
        const Session session = signUp(QStringLiteral("ana@example.com"));
        // The registration has just mailed this address; without the step the reset mail would
        // fall within the same minute.
        m_harness->clock().advance(minute + 1);
        // An unknown address is answered without an error, like a known one, but gets no mail. The
        // two mails counted below are the verification mail and the reset for the real account.
        test::waitFor(m_client->forgotPassword(QStringLiteral("nobody@example.com")));
        test::waitFor(m_client->forgotPassword(QStringLiteral("Ana@example.com")));
        QCOMPARE(m_harness->mails().size(), 2);
        const QString link = m_harness->latestLink(QStringLiteral("/auth/reset"));
        QVERIFY(!link.isEmpty());
        const std::string token = queryValue(link.toStdString(), "token").toStdString();

        // Opening the form does not use up the token, and neither does the refused short password
        // after it: the third request succeeds with the same token.
        const auto form = m_harness->request("GET", link.toStdString());
        QCOMPARE(form.status, 200);
        QVERIFY(form.body.find("name=\"password\"") != std::string::npos);
        const auto tooShort =
            m_harness->request("POST", "/auth/reset", "token=" + token + "&password=short",
                               "application/x-www-form-urlencoded");
        QCOMPARE(tooShort.status, 400);
        QVERIFY(tooShort.body.find("Password must be at least 8 characters.") != std::string::npos);
        const auto reset =
            m_harness->request("POST", "/auth/reset", "token=" + token + "&password=brisk-heron-77",
                               "application/x-www-form-urlencoded");
        QCOMPARE(reset.status, 200);
        // A reset ends every session and works once.
        QVERIFY(!test::waitFor(m_client->me(session.token)));
        test::waitFor(
            m_client->login(QStringLiteral("ana@example.com"), QStringLiteral("brisk-heron-77")));
        // The new password is long enough, so the 410 can come only from the used token.
        QCOMPARE(m_harness
                     ->request("POST", "/auth/reset", "token=" + token + "&password=another-pass-9",
                               "application/x-www-form-urlencoded")
                     .status,
                 410);

        // A reset link lives an hour, and a password change ends the pending ones.
        m_harness->clock().advance(minute + 1);
        test::waitFor(m_client->forgotPassword(QStringLiteral("ana@example.com")));
        const QString expiring = m_harness->latestLink(QStringLiteral("/auth/reset"));
        // 61 minutes is past the link's hour, and also past the one-minute mail limit, so the next
        // request can send a new link at once.
        m_harness->clock().advance(61 * minute);
        QCOMPARE(m_harness->request("GET", expiring.toStdString()).status, 410);
        test::waitFor(m_client->forgotPassword(QStringLiteral("ana@example.com")));
        const QString pending = m_harness->latestLink(QStringLiteral("/auth/reset"));
        QVERIFY(pending != expiring);
        const Session now = test::waitFor(
            m_client->login(QStringLiteral("ana@example.com"), QStringLiteral("brisk-heron-77")));
        // The clock has not moved since the pending link was mailed, so its 410 below comes from
        // the password change and not from age.
        test::waitFor(m_client->changePassword(now.token, QStringLiteral("brisk-heron-77"),
                                               QStringLiteral("calm-walrus-31")));
        QCOMPARE(m_harness->request("GET", pending.toStdString()).status, 410);
    }

    void sessionsExpire() {
        const Session session = signUp(QStringLiteral("ana@example.com"));
        // Used every 29 days, a session still ends 90 days after sign-in.
        for (int i = 0; i < 3; ++i) {
            // Three steps of 29 days make 87, each shorter than the 30 idle days a session is
            // allowed.
            m_harness->clock().advance(29 * day);
            QVERIFY(test::waitFor(m_client->me(session.token)));
        }
        // Now 91 days after sign-in but just 4 after the last use: the total age ends the session,
        // not idleness.
        m_harness->clock().advance(4 * day);
        QVERIFY(!test::waitFor(m_client->me(session.token)));

        const Session idle =
            test::waitFor(m_client->login(QStringLiteral("ana@example.com"), password));
        // Here it is the other limit: the session is 30 days and a minute old, far from 90 days,
        // but was not used in between.
        m_harness->clock().advance(30 * day + minute);
        QVERIFY(!test::waitFor(m_client->me(idle.token)));
    }

    void restartKeepsAccountsAndSessions() {
        const Session session = signUp(QStringLiteral("ana@example.com"));
        // The restart keeps the stored data, so a token issued before it must still be accepted,
        // as must the password.
        m_harness->restart();
        m_client = std::make_unique<AuthClient>(m_harness->baseUrl());
        QCOMPARE(test::waitFor(m_client->me(session.token))->email,
                 QStringLiteral("ana@example.com"));
        test::waitFor(m_client->login(QStringLiteral("ana@example.com"), password));
    }

    void rateLimits() {
        for (int i = 0; i < 30; ++i)
            signUp(QStringLiteral("user%1@example.com").arg(i));
        // The 31st registration with the clock standing still is refused, though its address is
        // new: the count is per network address, not per account.
        QCOMPARE(authFailure(
                     m_client->registerAccount(registration(QStringLiteral("late@example.com")))),
                 QStringLiteral("Too many new accounts from this address. Try again in a few "
                                "minutes."));
        m_harness->clock().advance(5 * minute);
        signUp(QStringLiteral("late@example.com"));

        // Failed sign-ins of one account back off after 30, by a minute more each time.
        const QString wrong = QStringLiteral("not-the-password");
        // All thirty failures still get the ordinary message; the wait starts with the attempt
        // after them.
        for (int i = 0; i < 30; ++i) {
            QCOMPARE(authFailure(m_client->login(QStringLiteral("late@example.com"), wrong)),
                     QStringLiteral("Invalid email or password."));
        }
        // Even the right password is refused during the wait, so the limit is applied before the
        // password counts.
        QCOMPARE(authFailure(m_client->login(QStringLiteral("late@example.com"), password)),
                 QStringLiteral("Too many failed sign-ins. Try again in 1 minute."));
        m_harness->clock().advance(minute);
        // After the minute one attempt is let through. As it fails, the next wait is two minutes.
        QCOMPARE(authFailure(m_client->login(QStringLiteral("late@example.com"), wrong)),
                 QStringLiteral("Invalid email or password."));
        QCOMPARE(authFailure(m_client->login(QStringLiteral("late@example.com"), password)),
                 QStringLiteral("Too many failed sign-ins. Try again in 2 minutes."));
        // Unknown addresses back off alike, so the limit tells nothing about who has an account.
        for (int i = 0; i < 30; ++i)
            authFailure(m_client->login(QStringLiteral("ghost@example.com"), wrong));
        QCOMPARE(authFailure(m_client->login(QStringLiteral("ghost@example.com"), wrong)),
                 QStringLiteral("Too many failed sign-ins. Try again in 1 minute."));
        // Twelve hours later the account's wait is over and the right password works again.
        m_harness->clock().advance(12 * 60 * minute);
        test::waitFor(m_client->login(QStringLiteral("late@example.com"), password));

        // 150 sign-ins per address and 5 minutes.
        m_harness->clock().advance(5 * minute);
        // Each attempt names a different account, so the limit of 30 per account stays out of
        // play. Up to here the test had made at most 64 sign-ins without advancing five minutes,
        // well below 150.
        for (int i = 0; i < 150; ++i)
            authFailure(m_client->login(QStringLiteral("late%1@example.com").arg(i), wrong));
        QCOMPARE(authFailure(m_client->login(QStringLiteral("late@example.com"), password)),
                 QStringLiteral("Too many sign-in attempts. Try again in a few minutes."));
    }

    // Rows hold a path, a raw body, the status and the error text; an empty error text stands for
    // a successful answer.
    void bodiesAndKinds_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // The address and password match the account the test body creates, so the extra key is
        // the one thing that could spoil the sign-in.
        QTest::newRow("unknown keys ignored")
            << QByteArray("/auth/login")
            << QByteArray(R"({"email":"ana@example.com","password":"quiet-otter-42","x":[1]})")
            << 200 << "";
        QTest::newRow("email a number")
            << QByteArray("/auth/login") << QByteArray(R"({"email":5,"password":"x"})") << 400
            << "\"email\" must be text.";
        // The text "true" is not converted to a truth value; the rest of the body is valid.
        QTest::newRow("consent a text")
            << QByteArray("/auth/register")
            << QByteArray(
                   R"({"email":"b@example.com","password":"quiet-otter-42","marketing_consent":"true"})")
            << 400 << "\"marketing_consent\" must be true or false.";
        QTest::newRow("not json") << QByteArray("/auth/forgot") << QByteArray("email=x") << 400
                                  << "The request is not valid JSON.";
        // Valid JSON, but not an object, so it gets a different message from the row above.
        QTest::newRow("an array") << QByteArray("/auth/login") << QByteArray("[]") << 400
                                  << "The request must be a JSON object.";
        // 70,000 letters exceed 65,536 bytes, while the JSON is well formed: size is the sole
        // reason for the refusal.
        QTest::newRow("over 64 KiB") << QByteArray("/auth/register")
                                     << QByteArray(R"({"email":"b@example.com","name":")") +
                                            QByteArray(70000, 'a') + QByteArray(R"("})")
                                     << 413 << "The request is too large.";
    }
    void bodiesAndKinds() {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        signUp(QStringLiteral("ana@example.com"));
        const auto answer =
            m_harness->request("POST", path.toStdString(), body.toStdString(), "application/json");
        QTEST(answer.status, "status");
        // Parsing throws on anything but JSON, so refusals, even the one for size, must have a
        // JSON body too.
        const auto json = nlohmann::json::parse(answer.body);
        // A missing "error" key reads as an empty string, which is what the successful row
        // expects.
        QTEST(QString::fromStdString(json.value("error", std::string())), "error");
    }
};

// Runs with an event loop but no GUI. The .moc include after it is needed because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestAccountServer)
#include "tst_account_server.moc"
