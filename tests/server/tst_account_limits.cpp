// Limits and refusals of the account server that an outside attack found missing: lock-outs by
// strangers, the password-change oracle, control characters and lengths, browser sign-in starts,
// failure rows left behind. Clients are told apart by X-Forwarded-For from a trusted proxy.
#include "server/check_gate.h"
#include "server/tokens.h"
#include "server_harness.h"
#include "support/isolated_environment.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSqlQuery>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

using namespace corvena;
using corvena::test::ServerHarness;

namespace {

using Json = nlohmann::ordered_json;
const std::string password = "quiet-otter-42";

// One POST over its own connection from the loopback address `source`, as a client on another
// machine sends it: the status and the body, or status 0 when the exchange failed.
std::pair<int, std::string> postFrom(const char* source, int port, const std::string& path,
                                     const std::string& body) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(std::uint16_t(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    std::string answer;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        const std::string request = "POST " + path +
                                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                    "Content-Type: application/json\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body;
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
            char chunk[4096];
            for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;)
                answer.append(chunk, std::size_t(n));
        }
    }
    ::close(fd);
    const auto headEnd = answer.find("\r\n\r\n");
    if (!answer.starts_with("HTTP/1.1 ") || headEnd == std::string::npos)
        return {0, {}};
    return {std::stoi(answer.substr(9, 3)), answer.substr(headEnd + 4)};
}

} // namespace

class TestAccountLimits : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::IsolatedEnvironment> m_env;
    std::unique_ptr<ServerHarness> m_harness;

    test::RawAnswer post(const std::string& path, const Json& body, const std::string& from,
                         const std::string& token = {}) {
        std::multimap<std::string, std::string> headers{{"X-Forwarded-For", from}};
        if (!token.empty())
            headers.emplace("Authorization", "Bearer " + token);
        return m_harness->request("POST", path, body.dump(), "application/json", headers);
    }
    std::string registerAccount(const std::string& email) {
        const auto answer =
            post("/auth/register", {{"email", email}, {"password", password}}, "10.0.0.1");
        return Json::parse(answer.body).value("token", std::string());
    }
    int login(const std::string& email, const std::string& pw, const std::string& from) {
        return post("/auth/login", {{"email", email}, {"password", pw}}, from).status;
    }
    // A sign-in's status and the device token it handed out.
    std::pair<int, std::string> loginFrom(const std::string& email, const std::string& pw,
                                          const std::string& from, const std::string& device) {
        Json body{{"email", email}, {"password", pw}};
        if (!device.empty())
            body["device_token"] = device;
        const auto answer = post("/auth/login", body, from);
        return {answer.status,
                answer.status == 200 ? Json::parse(answer.body).value("device_token", "") : ""};
    }
    int failureRows() {
        const auto count = m_harness->server().database().run(
            QStringLiteral("SELECT COUNT(*) FROM login_failures"));
        return count->next() ? count->value(0).toInt() : -1;
    }

private Q_SLOTS:
    void initTestCase() {
        const QString error = test::TestDatabases::prepare();
        // A skip here skips the whole suite, so init() never constructs a harness while the
        // cluster is missing.
        if (!error.isEmpty())
            QSKIP(qPrintable(error));
        QLoggingCategory::setFilterRules(QStringLiteral("corvena.accountd.*=false"));
    }
    void init() {
        m_env = std::make_unique<test::IsolatedEnvironment>();
        m_harness = std::make_unique<ServerHarness>(m_env->root());
        // Must be set before start(). The harness connects from the loopback address, so without
        // this entry the forwarded addresses would be ignored and all clients would count as one.
        m_harness->config().trustedProxies = {QStringLiteral("127.0.0.1")};
        m_harness->start();
    }
    void cleanup() {
        // The server goes first, since its database and outbox may lie in the folder that m_env
        // owns.
        m_harness.reset();
        m_env.reset();
    }

    // A stranger's guesses slow the stranger; the owner signs in from their own address.
    void strangerCannotLockTheOwnerOut() {
        registerAccount("ana@example.com");
        int refused = 0;
        for (int i = 0; i < 34; ++i) {
            const int status = login("ana@example.com", "wrong-guess-1", "203.0.113.9");
            QVERIFY(status == 401 || status == 429);
            refused += status == 429;
        }
        // 34 guesses against 30 allowed failures: the first 30 answer 401 and the remaining 4
        // answer 429.
        QCOMPARE(refused, 4);
        // The right password is refused as well, so a throttled guesser cannot learn from the
        // answer that a guess was correct.
        QCOMPARE(login("ana@example.com", password, "203.0.113.9"), 429);
        QCOMPARE(login("ana@example.com", password, "198.51.100.7"), 200);
    }

    // A device that signed in before is gated and counted apart: guesses from the owner's own
    // address (a shared network) and a check of a stranger running meanwhile leave it waiting
    // for nothing, its own failures lock only itself, and a fresh device meets the gate as before.
    void aKnownDeviceIsNotLockedOut() {
        registerAccount("ana@example.com");
        const auto [status, device] = loginFrom("ana@example.com", password, "198.51.100.7", "");
        QCOMPARE(status, 200);
        QCOMPARE(device.size(), std::size_t(64));
        for (int i = 0; i < 31; ++i)
            login("ana@example.com", "wrong-guess-1", "198.51.100.7");
        QCOMPARE(login("ana@example.com", password, "198.51.100.7"), 429);
        const auto known = loginFrom("ana@example.com", password, "198.51.100.7", device);
        QCOMPARE(known.first, 200);
        QCOMPARE(known.second, device);
        // Another account's device is no device of this one; nor is a made-up token.
        registerAccount("bo@example.com");
        const std::string other = loginFrom("bo@example.com", password, "192.0.2.1", "").second;
        QCOMPARE(loginFrom("ana@example.com", password, "198.51.100.7", other).first, 429);
        QCOMPARE(loginFrom("ana@example.com", password, "198.51.100.7", std::string(64, 'a')).first,
                 429);

        if (test::TestDatabases::postgres()) {
            // A stranger's check of the account runs in another process: only fresh devices wait.
            m_harness->server().database().run(
                QStringLiteral("INSERT INTO check_gates (gate_key, holder, held_until) VALUES "
                               "(?, 'elsewhere', ?)"),
                {QString::fromStdString(server::tokens::sha256Hex("ana@example.com")),
                 QDateTime::currentMSecsSinceEpoch() + 60000});
            QCOMPARE(login("ana@example.com", password, "192.0.2.50"), 429);
            QCOMPARE(loginFrom("ana@example.com", password, "192.0.2.50", device).first, 200);
            m_harness->server().database().run(
                QStringLiteral("DELETE FROM check_gates WHERE holder = 'elsewhere'"));
        }

        // The owner's own failures on the device lock the device alone.
        for (int i = 0; i < 31; ++i)
            loginFrom("ana@example.com", "wrong-guess-1", "192.0.2.60", device);
        QCOMPARE(loginFrom("ana@example.com", password, "192.0.2.60", device).first, 429);
        QCOMPARE(loginFrom("ana@example.com", password, "192.0.2.61", device).first, 429);
        QCOMPARE(login("ana@example.com", password, "192.0.2.60"), 200);
    }

    // 40 addresses guess at the account's password (2,400 guesses) while the owner signs in from
    // a known device ten times through them: each is let in within 2 s.
    // The strangers, fresh devices all, meet the account's gate.
    void fortyAddressesCannotKeepTheOwnerOut() {
        registerAccount("ana@example.com");
        const std::string device =
            loginFrom("ana@example.com", password, "198.51.100.7", "").second;
        QCOMPARE(device.size(), std::size_t(64));
        const int port = QUrl(m_harness->baseUrl()).port();

        std::mutex mutex;
        std::condition_variable progressed;
        int attempts = 0;
        std::map<std::string, int> refusals;
        std::vector<std::thread> attackers;
        for (int i = 0; i < 40; ++i)
            attackers.emplace_back([&, i] {
                const std::string source = "127.0.0." + std::to_string(2 + i);
                const std::string guess =
                    Json{{"email", "ana@example.com"}, {"password", "guess-" + std::to_string(i)}}
                        .dump();
                // Below the 150 sign-ins an address may send in 5 minutes, so the address's
                // limit never answers for the gate.
                for (int sent = 0; sent < 60; ++sent) {
                    const auto [status, body] =
                        postFrom(source.c_str(), port, "/auth/login", guess);
                    std::lock_guard lock(mutex);
                    ++attempts;
                    if (status != 401)
                        ++refusals[std::to_string(status) + " " + body];
                    progressed.notify_all();
                }
            });

        QList<qint64> waits;
        QList<int> statuses;
        for (int k = 1; k <= 10; ++k) {
            {
                std::unique_lock lock(mutex);
                progressed.wait(lock, [&] { return attempts >= 200 * k; });
            }
            QElapsedTimer signIn;
            signIn.start();
            statuses << loginFrom("ana@example.com", password, "198.51.100.7", device).first;
            waits << signIn.elapsed();
        }
        for (std::thread& attacker : attackers)
            attacker.join();

        QCOMPARE(statuses, QList<int>(10, 200));
        for (const qint64 wait : waits)
            QVERIFY2(wait <= 2000, qPrintable(QStringLiteral("a sign-in took %1 ms").arg(wait)));
        // Every guess was checked (401) or refused with 429: none failed.
        for (const auto& [what, times] : refusals)
            QVERIFY2(what.starts_with("429 "), what.c_str());
        // The strangers' sign-ins share the account's gate, as every fresh device's does.
        QVERIFY(
            refusals[R"(429 {"error":"Too many sign-in attempts. Try again in a few minutes."})"] >
            0);
    }

    // A reset proves the owner: it lifts the back-off of every address and device.
    void aResetLiftsTheOwnersBackoff() {
        registerAccount("ana@example.com");
        const std::string device =
            loginFrom("ana@example.com", password, "198.51.100.7", "").second;
        // One mail a minute: the welcome mail must be a minute old when the reset is asked for.
        m_harness->clock().advance(61 * 1000);
        for (int i = 0; i < 31; ++i) {
            login("ana@example.com", "wrong-guess-1", "198.51.100.7");
            loginFrom("ana@example.com", "wrong-guess-1", "198.51.100.8", device);
        }
        QCOMPARE(login("ana@example.com", password, "198.51.100.7"), 429);
        QCOMPARE(loginFrom("ana@example.com", password, "198.51.100.8", device).first, 429);
        QCOMPARE(post("/auth/forgot", {{"email", "ana@example.com"}}, "198.51.100.7").status, 200);
        m_harness->server().accounts().drainBackground();
        const QString link = m_harness->latestLink(QStringLiteral("/auth/reset"));
        const QString token = QUrlQuery(QUrl(link).query()).queryItemValue(QStringLiteral("token"));
        const std::string fresh = "brisk-heron-77";
        const auto reset = m_harness->request(
            "POST", "/auth/reset", "token=" + token.toStdString() + "&password=" + fresh,
            "application/x-www-form-urlencoded", {{"X-Forwarded-For", "198.51.100.7"}});
        QCOMPARE(reset.status, 200);
        QCOMPARE(login("ana@example.com", fresh, "198.51.100.7"), 200);
        QCOMPARE(loginFrom("ana@example.com", fresh, "198.51.100.8", device).first, 200);
    }

    // Wrong current passwords count like failed sign-ins: after 30 the change is refused.
    void passwordChangeIsThrottled() {
        const std::string token = registerAccount("ana@example.com");
        int wrong = 0, refused = 0;
        for (int i = 0; i < 33; ++i) {
            const int status =
                post("/auth/password", {{"current", "wrong-guess-1"}, {"new", "brisk-heron-77"}},
                     "203.0.113.9", token)
                    .status;
            // A wrong current password answers 403, not 401, because the session itself is valid.
            // The 33 tries split into 30 of these and 3 refusals.
            wrong += status == 403;
            refused += status == 429;
        }
        QCOMPARE(wrong, 30);
        QCOMPARE(refused, 3);
        // Even the right one waits now, from that address.
        QCOMPARE(post("/auth/password", {{"current", password}, {"new", "brisk-heron-77"}},
                      "203.0.113.9", token)
                     .status,
                 429);
        // The old password still signs in, so none of the refused changes took effect, and the
        // limit does not reach the owner at another address.
        QCOMPARE(login("ana@example.com", password, "198.51.100.7"), 200);
    }

    // Each row puts one bad value into one field and names the exact error text expected. Values
    // are byte arrays so that they can hold a NUL and raw UTF-8.
    void textFieldsRefused_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("error");
        const QString control = QStringLiteral(" cannot contain control characters.");
        // The length is given because a C string would end at the NUL: 3 letters, the NUL and 5
        // letters make 9 bytes.
        QTest::newRow("NUL in the name")
            << "name" << QByteArray("Ana\0Silva", 9) << "\"name\"" + control;
        QTest::newRow("escape in the name")
            << "name" << QByteArray("Ana\x1b[31m") << "\"name\"" + control;
        QTest::newRow("line break in the use case")
            << "use_case" << QByteArray("a\nb") << "\"use_case\"" + control;
        // The bytes c2 85 are U+0085 in UTF-8. The literal is split because a hex escape takes in
        // every hex digit that follows, and the "b" would become part of it.
        QTest::newRow("C1 control in the source") << "marketing_source"
                                                  << QByteArray("a\xc2\x85"
                                                                "b")
                                                  << "\"marketing_source\"" + control;
        // DEL is 0x7f, above the printable ASCII characters, so a check for values below 0x20
        // alone would let it through.
        QTest::newRow("DEL in the locale")
            << "locale" << QByteArray("pt\x7f") << "\"locale\"" + control;
        QTest::newRow("name of 101 characters")
            << "name" << QByteArray(101, 'a')
            << QStringLiteral("\"name\" is too long (at most 100 characters).");
        // Each of these characters takes two bytes in UTF-8, so the value is 202 bytes long, while
        // the limit in the message is counted in characters.
        QTest::newRow("use case of 101 characters")
            << "use_case" << QString(101, QChar(0xe9)).toUtf8()
            << QStringLiteral("\"use_case\" is too long (at most 100 characters).");
    }
    void textFieldsRefused() {
        QFETCH(QString, field);
        QFETCH(QByteArray, value);
        QFETCH(QString, error);
        // The other fields are acceptable, as the last request of the test shows: the same body
        // with a plain value of permitted length gets 200. The 400 can therefore come only from
        // the field under test.
        Json body{
            {"email", "ana@example.com"}, {"password", password}, {"marketing_consent", true}};
        // The conversion keeps an embedded NUL, and dump() later writes it as an escape, so the
        // server receives valid JSON and has to refuse the decoded text.
        body[field.toStdString()] = value.toStdString();
        const auto answer = post("/auth/register", body, "10.0.0.1");
        QCOMPARE(answer.status, 400);
        QCOMPARE(QString::fromStdString(Json::parse(answer.body).value("error", std::string())),
                 error);
        // Nothing was stored, and 100 characters are taken.
        body[field.toStdString()] = std::string(field == QLatin1String("locale") ? 64 : 100, 'a');
        QCOMPARE(post("/auth/register", body, "10.0.0.1").status, 200);
    }

    // Each start carries a state of its own: 64 copies of a letter from a to f, then the number,
    // so 7 gives 64 times "b" and "7". No refusal can come from a repeated state. Only 429 is told
    // apart, because whatever else a start answers does not matter here.
    void browserSignInStartsAreLimitedPerAddress() {
        const auto start = [&](int i, const std::string& from) {
            return m_harness
                ->request("GET",
                          "/auth/oauth/github/start?state=" + std::string(64, 'a' + i % 6) +
                              std::to_string(i),
                          {}, {}, {{"X-Forwarded-For", from}})
                .status;
        };
        for (int i = 0; i < 30; ++i)
            QVERIFY(start(i, "203.0.113.9") != 429);
        // Number 30 is the 31st start from this address, the first one over the limit. The next
        // line shows that another address still has its own allowance.
        QCOMPARE(start(30, "203.0.113.9"), 429);
        QVERIFY(start(31, "198.51.100.7") != 429);
    }

    // Counters past the reset time are pruned, so guesses at unknown addresses leave no rows.
    void oldFailureRowsArePruned() {
        for (int i = 0; i < 5; ++i)
            QCOMPARE(login("nobody" + std::to_string(i) + "@example.com", "wrong-guess-1",
                           "203.0.113.9"),
                     401);
        // Five different accounts failed once each, which makes five rows even though they share
        // one client address.
        QCOMPARE(failureRows(), 5);
        // Moves the server's time forward without waiting. The next failure adds its own row, and
        // without pruning the count would then be 6 instead of 1.
        m_harness->clock().advance(13 * server::hourMs);
        QCOMPARE(login("someone@example.com", "wrong-guess-1", "203.0.113.9"), 401);
        QCOMPARE(failureRows(), 1);
    }

    // Two servers over one PostgreSQL database enforce one set of limits: registrations from
    // one address alternate between them and the 31st is refused by either.
    void limitsAreSharedAcrossProcesses() {
        if (!test::TestDatabases::postgres())
            QSKIP("SQLite serves one process");
        // A second server in this process takes the place of a second process. It has a folder of
        // its own, and its database is replaced before start() by the one the first server uses.
        // Both clocks begin at the same instant and stay there, so both servers count within the
        // same period.
        ServerHarness other(m_env->root() + QStringLiteral("/other"));
        other.config().database = m_harness->config().database;
        other.config().trustedProxies = {QStringLiteral("127.0.0.1")};
        other.start();
        for (int i = 0; i < 30; ++i) {
            // Even numbers go to the first server and odd ones to the other, 15 each. Neither
            // would reach 30 by counting only its own requests.
            ServerHarness& server = i % 2 ? other : *m_harness;
            const auto answer = server.request(
                "POST", "/auth/register",
                Json{{"email", "user" + std::to_string(i) + "@example.com"}, {"password", password}}
                    .dump(),
                "application/json", {{"X-Forwarded-For", "203.0.113.9"}});
            QCOMPARE(answer.status, 200);
        }
        // One address can be tried on both servers, since a refused registration leaves no account
        // that the second try could collide with.
        for (ServerHarness* server : {m_harness.get(), &other}) {
            const auto answer =
                server->request("POST", "/auth/register",
                                Json{{"email", "late@example.com"}, {"password", password}}.dump(),
                                "application/json", {{"X-Forwarded-For", "203.0.113.9"}});
            QCOMPARE(answer.status, 429);
        }
    }

    // The per-account check gate is an advisory lock: held through one database connection, it
    // refuses a claim through another.
    void checkGateHoldsAcrossProcesses() {
        if (!test::TestDatabases::postgres())
            QSKIP("SQLite serves one process");
        server::DatabaseSettings settings;
        settings.location = m_harness->config().database;
        server::Database one(settings);
        server::Database two(settings);
        const server::SystemServerClock clock;
        server::CheckGate first(clock, &one);
        server::CheckGate second(clock, &two);
        const QString key =
            QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
        {
            const auto claim = first.claim(key);
            QVERIFY(claim.has_value());
            QVERIFY(!second.claim(key).has_value());
            QVERIFY(!first.claim(key).has_value());
        }
        QVERIFY(second.claim(key).has_value());
    }
};

QTEST_GUILESS_MAIN(TestAccountLimits)
#include "tst_account_limits.moc"
