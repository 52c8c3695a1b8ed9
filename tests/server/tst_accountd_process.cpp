// corvena-accountd as a user runs it: its own process, stopped, killed and started again.
#include "accounts/auth_client.h"
#include "platform/errors.h"
#include "server_harness.h"
#include "support/child_processes.h"
#include "support/file_size_limit.h"
#include "support/isolated_environment.h"
#include "support/wait_for.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <sys/resource.h>

#include <csignal>

using namespace corvena;

namespace {

// Runs the corvena-accountd executable as a child process and checks what survives a clean stop, a
// SIGKILL, a full disk and a locked database. A test that needs a server builds an Accountd on the
// current environment's folder, takes the base URL from start() and talks to it through an
// AuthClient, with test::waitFor driving the coroutines. The database path depends on the folder
// alone, so a second Accountd in the same test opens what the first one left behind. Registrations
// share the password below, so a later login needs only the email.
const QString password = QStringLiteral("quiet-otter-42");

Registration registration(const QString& email) {
    return Registration{email, password, QString(), false, std::nullopt, QString(), std::nullopt};
}

// The server process, started with a database and outbox in `folder` and a port of its own.
class Accountd {
public:
    Accountd(QString folder, QStringList extra = {})
        : m_folder(std::move(folder))
        , m_extra(std::move(extra)) {}
    // A failed QVERIFY returns from the test function at once, so a server may still be running
    // here; it is killed and waited for before QProcess goes away. A process the test has already
    // stopped is left alone.
    ~Accountd() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Equal for each Accountd on the same folder, which is how a restart finds the old accounts.
    // Tests also use it to measure the file and to lock it from outside.
    QString database() const { return m_folder + QStringLiteral("/accounts.sqlite"); }

    // Files the process writes cannot grow past this size, as on a full disk.
    void limitFileSize(rlim_t bytes) {
        // Nothing happens to a process here: the function is only stored, and start() hands it on,
        // so a limit set after start() would have no effect.
        m_inChild = [bytes] { test::capFileSize(bytes); };
    }

    // Starts it and waits until it listens; answers its base URL.
    QString start() {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        test::endWithTest(m_process, SIGKILL, m_inChild);
        // Port 0 lets the system pick a free port, so the real one has to be read from the
        // server's own output below.
        m_process.start(QStringLiteral(CORVENA_ACCOUNTD),
                        QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                    QStringLiteral("--database"), database(),
                                    QStringLiteral("--outbox"),
                                    m_folder + QStringLiteral("/outbox")} +
                            m_extra);
        QByteArray err;
        const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        // At most 100 waits of 100 ms, about ten seconds. A process that ends early breaks the
        // loop instead of using up the time, and the empty string returned then is the caller's
        // only sign of failure.
        for (int i = 0; i < 100; ++i) {
            m_process.waitForReadyRead(100);
            err += m_process.readAllStandardError();
            const auto match = listening.match(QString::fromUtf8(err));
            if (match.hasMatch())
                return QStringLiteral("http://127.0.0.1:") + match.captured(1);
            if (m_process.state() == QProcess::NotRunning)
                break;
        }
        qWarning("corvena-accountd did not start: %s", err.constData());
        return {};
    }
    QProcess& process() { return m_process; }

private:
    QString m_folder;
    QStringList m_extra;
    std::function<void()> m_inChild;
    QProcess m_process;
};

// Started without being awaited: the caller drops the task and follows it through the pointers, so
// client, list and counter must outlive it. The email is taken by value so that the suspended
// coroutine owns its copy. It is appended only once the server has answered, while the counter
// goes up on success and failure alike.
QCoro::Task<> registerOne(AuthClient* client, QString email, QStringList* answered, int* finished) {
    try {
        co_await client->registerAccount(registration(email));
        answered->append(email);
    } catch (...) {
        // Unanswered: the server was killed first.
    }
    ++*finished;
}

} // namespace

class TestAccountdProcess : public QObject {
    Q_OBJECT

private:
    // Made anew before each test function and dropped after it, so no test meets another's
    // database. The servers are locals of the test functions and are gone before the folder is
    // released.
    std::unique_ptr<test::IsolatedEnvironment> m_env;
    // One pass over 64 KiB makes password hashing quick, which matters where up to 200 accounts
    // are registered in a row. The server that gets killed in mid-registration does without these,
    // as it needs hashing to take time.
    const QStringList cheap{QStringLiteral("--argon2-memory-kib"),  QStringLiteral("64"),
                            QStringLiteral("--argon2-passes"),      QStringLiteral("1"),
                            QStringLiteral("--keep-alive-seconds"), QStringLiteral("1")};

private Q_SLOTS:
    void init() { m_env = std::make_unique<test::IsolatedEnvironment>(); }
    void cleanup() { m_env.reset(); }

    void helpAndBadOptions() {
        QProcess help;
        help.start(QStringLiteral(CORVENA_ACCOUNTD), {QStringLiteral("--help")});
        QVERIFY(help.waitForFinished(10000));
        QCOMPARE(help.exitCode(), 0);
        const QString text = QString::fromUtf8(help.readAllStandardOutput());
        for (const char* expected :
             {"--listen", "CORVENA_ACCOUNTD_LISTEN", "--database", "--public-url", "--outbox",
              "--sendmail", "--github-client-id", "--google-client-secret",
              "CORVENA_ACCOUNTD_GITHUB_CLIENT_SECRET"})
            QVERIFY2(text.contains(QLatin1String(expected)), expected);

        // The value 50 is a whole number, yet must be refused, so the range is tested too. A
        // server that started anyway would never finish, and the wait would fail after ten
        // seconds.
        QProcess wrong;
        wrong.start(QStringLiteral(CORVENA_ACCOUNTD),
                    {QStringLiteral("--argon2-passes"), QStringLiteral("50")});
        QVERIFY(wrong.waitForFinished(10000));
        QCOMPARE(wrong.exitCode(), 2);
        QVERIFY(wrong.readAllStandardError().contains("--argon2-passes must be a whole number"));
    }

    void restartKeepsAccountsAndSessions() {
        Session session;
        {
            Accountd server(m_env->root(), cheap);
            const QString url = server.start();
            QVERIFY(!url.isEmpty());
            AuthClient client(url);
            session = test::waitFor(
                client.registerAccount(registration(QStringLiteral("ana@example.com"))));
            // On Unix this sends SIGTERM. A normal exit with code 0 shows that the server handled
            // the signal and shut down, since a process that dies of a signal is reported as
            // CrashExit.
            server.process().terminate();
            QVERIFY(server.process().waitForFinished(15000));
            QCOMPARE(server.process().exitStatus(), QProcess::NormalExit);
            QCOMPARE(server.process().exitCode(), 0);
        }
        Accountd again(m_env->root(), cheap);
        AuthClient client(again.start());
        // The token was issued by the previous process, so the new one can only know it from what
        // was stored.
        QCOMPARE(test::waitFor(client.me(session.token))->email, QStringLiteral("ana@example.com"));
        test::waitFor(client.login(QStringLiteral("ana@example.com"), password));
    }

    void killDuringRegistrationLosesNoAnsweredAccount() {
        QStringList answered;
        int finished = 0;
        const int count = 30;
        {
            // The product's own hashing cost, two at a time: registrations are still in
            // flight when the process dies.
            Accountd server(m_env->root(),
                            {QStringLiteral("--hash-concurrency"), QStringLiteral("2")});
            const QString url = server.start();
            QVERIFY(!url.isEmpty());
            AuthClient client(url);
            // All 30 requests are sent without waiting for one another; the answers arrive later,
            // while qWaitFor below runs the event loop.
            for (int i = 0; i < count; ++i)
                registerOne(&client, QStringLiteral("user%1@example.com").arg(i), &answered,
                            &finished);
            // Four answers give the later logins something to check while most requests are still
            // open. SIGKILL cannot be caught, so the server gets no chance to finish or flush
            // anything.
            QVERIFY(QTest::qWaitFor([&] { return answered.size() >= 4; }, 60000));
            ::kill(pid_t(server.process().processId()), SIGKILL);
            QVERIFY(server.process().waitForFinished(5000));
            // The coroutines hold pointers to the client, which ends with this block, so all 30
            // must have finished before it closes.
            QVERIFY(QTest::qWaitFor([&] { return finished == count; }, 30000));
        }
        // Guards the test itself: had all 30 been answered, the kill would have struck an idle
        // server and proved nothing.
        QVERIFY(answered.size() < count);
        Accountd again(m_env->root(), cheap);
        AuthClient client(again.start());
        // Only answered accounts are checked. One whose answer never came may or may not have been
        // stored, and either is allowed.
        for (const QString& email : answered)
            QCOMPARE(test::waitFor(client.login(email, password)).user.email, email);
    }

    void fullDiskAnswers503() {
        {
            // A first clean run creates the database, so the size measured below is that of an
            // existing file.
            Accountd first(m_env->root(), cheap);
            QVERIFY(!first.start().isEmpty());
            first.process().terminate();
            QVERIFY(first.process().waitForFinished(15000));
        }
        // The cap follows from the size the first run left: a 20 KiB file falls under the 32 KiB
        // floor and gives 48 KiB, a 100 KiB file gives 116 KiB.
        Accountd full(m_env->root(), cheap);
        // Room for the database's shared-memory file and a few commits, not for many.
        full.limitFileSize(std::max<qint64>(QFileInfo(full.database()).size(), 32 * 1024) +
                           16 * 1024);
        const QString url = full.start();
        QVERIFY(!url.isEmpty());
        AuthClient client(url);
        QStringList answered;
        QString refusal;
        // The loop ends at the first refusal, with the empty string meaning none yet. The bound of
        // 200 only stops it if the cap never takes effect, and the comparison below then fails.
        for (int i = 0; i < 200 && refusal.isEmpty(); ++i) {
            const QString email = QStringLiteral("user%1@example.com").arg(i);
            try {
                test::waitFor(client.registerAccount(registration(email)));
                answered << email;
            } catch (const AuthException& e) {
                refusal = e.message();
            }
        }
        QCOMPARE(refusal, QStringLiteral("The account service is unavailable. Try again later."));
        QVERIFY(!answered.isEmpty());
        QCOMPARE(full.process().state(), QProcess::Running);
        // A second attempt has to fail with the same text, so the server keeps answering after the
        // first failed write.
        QCOMPARE(test::authFailure(
                     client.registerAccount(registration(QStringLiteral("late@example.com")))),
                 refusal);
        full.process().terminate();
        QVERIFY(full.process().waitForFinished(15000));

        // With room again, every account that was answered is there.
        Accountd again(m_env->root(), cheap);
        AuthClient after(again.start());
        for (const QString& email : answered)
            QCOMPARE(test::waitFor(after.login(email, password)).user.email, email);
    }

    void lockedDatabaseAnswers503() {
        // The short busy timeout keeps the server's wait for the lock, and with it the test,
        // brief.
        Accountd server(m_env->root(),
                        cheap + QStringList{QStringLiteral("--database-busy-timeout-ms"),
                                            QStringLiteral("200")});
        AuthClient client(server.start());
        const Session session =
            test::waitFor(client.registerAccount(registration(QStringLiteral("ana@example.com"))));
        {
            // Another writer holds the database: nothing can be written.
            QSqlDatabase other =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
            other.setDatabaseName(server.database());
            QVERIFY(other.open());
            QSqlQuery hold(other);
            // EXCLUSIVE takes the lock right away; a plain BEGIN would put it off until the first
            // statement that needs it, and the server could still write.
            QVERIFY2(hold.exec(QStringLiteral("BEGIN EXCLUSIVE")),
                     qPrintable(hold.lastError().text()));
            try {
                test::waitFor(
                    client.registerAccount(registration(QStringLiteral("bo@example.com"))));
                QFAIL("a registration went through a locked database");
            } catch (const AuthException& e) {
                QCOMPARE(e.message(),
                         QStringLiteral("The account service is unavailable. Try again later."));
            }
            QVERIFY(hold.exec(QStringLiteral("ROLLBACK")));
            other.close();
        }
        // Qt wants every QSqlDatabase and QSqlQuery on a connection destroyed before its name is
        // removed, hence the inner block around them.
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        QCOMPARE(server.process().state(), QProcess::Running);
        QVERIFY(test::waitFor(client.me(session.token)));
        // The address refused under the lock must now go through, so the failed attempt may not
        // have left an account behind that blocks it.
        test::waitFor(client.registerAccount(registration(QStringLiteral("bo@example.com"))));
    }
};

// Provides a QCoreApplication without a display; the network replies and qWaitFor depend on its
// event loop.
QTEST_GUILESS_MAIN(TestAccountdProcess)
#include "tst_accountd_process.moc"
