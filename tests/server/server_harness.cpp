/*
 * Runs a real account server on a thread of the test process and lets tests read its mails and
 * send it HTTP requests. TestDatabases chooses between an SQLite file and a PostgreSQL cluster
 * shared by the whole process. A harness takes its database when it is constructed, so
 * TestDatabases::prepare() must have succeeded by then, and start() must come before request(),
 * which uses the address it sets.
 */
#include "server_harness.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <httplib.h>

#include <future>

namespace corvena::test {

namespace {

PostgresCluster* cluster() {
    static std::unique_ptr<PostgresCluster> instance;
    static QString error;
    // A failed start leaves its text in `error`, so later calls return null at once instead of
    // running initdb again.
    if (!instance && error.isEmpty()) {
        instance = std::make_unique<PostgresCluster>();
        error = instance->start();
        if (!error.isEmpty())
            instance.reset();
        else
            // Stopped at exit, after the tests' own servers are gone.
            std::atexit([] { instance.reset(); });
    }
    return instance.get();
}

QString clusterError() {
    return cluster() ? QString() : QStringLiteral("the PostgreSQL cluster did not start");
}

} // namespace

bool TestDatabases::postgres() {
    // Any other value, or none, selects SQLite.
    return qEnvironmentVariable("CORVENA_TEST_DATABASE") == QLatin1String("postgresql");
}

QString TestDatabases::prepare() {
    if (!postgres())
        return {};
    if (PostgresCluster::binDir().isEmpty())
        return QStringLiteral("PostgreSQL is not installed");
    return clusterError();
}

bool TestDatabases::requiredByCi() {
    return PostgresCluster::requiredByCi();
}

// With PostgreSQL each call creates another database; with SQLite the same folder gives the same
// file again.
QString TestDatabases::fresh(const QString& folder) {
    if (postgres())
        return cluster()->createDatabase();
    return folder + QStringLiteral("/accounts.sqlite");
}

std::string RawAnswer::header(const std::string& name) const {
    // The map's own lookup is case-sensitive while HTTP header names are not, hence the scan. For
    // a repeated header the first value is returned; an absent one gives an empty string.
    for (const auto& [key, value] : headers) {
        if (QString::fromStdString(key).compare(QString::fromStdString(name),
                                                Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

server::ServerConfig ServerHarness::testConfig(const QString& folder, const QString& database) {
    server::ServerConfig config;
    config.host = QStringLiteral("127.0.0.1");
    config.port = 0;
    config.database = database;
    // The real port is known only after bind(), so this address keeps 0. latestLink() is
    // unaffected, as it returns links from the path onwards.
    config.publicUrl = QStringLiteral("http://127.0.0.1:0");
    config.mail.outbox = folder + QStringLiteral("/outbox");
    // The product's cost is measured in bench/; tests only need a real argon2id hash.
    config.hashCost = server::HashCost{64, 1};
    config.hashConcurrency = 4;
    config.threads = 24;
    config.databaseBusyTimeoutMs = 2000;
    config.keepAliveSeconds = 1;
    return config;
}

// Members are initialized in their declared order, so m_folder is ready when m_config reads it;
// the parameter has been moved from by then. The clock starts at a fixed moment and, being a
// member here, keeps its time across restart().
ServerHarness::ServerHarness(QString folder)
    : m_folder(std::move(folder))
    , m_config(testConfig(m_folder, TestDatabases::fresh(m_folder)))
    , m_clock(QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch()) {}

ServerHarness::~ServerHarness() {
    stop();
}

void ServerHarness::start() {
    m_server = std::make_unique<server::AccountServer>(m_config, m_clock);
    const int port = m_server->bind();
    if (port <= 0)
        qFatal("the test server could not bind");
    // With port 0 in the config each start may get another port, so read baseUrl() again after
    // restart().
    m_baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
    // Call stop() before a second start(): assigning to a thread that is still joinable terminates
    // the program.
    m_thread = std::thread([this] { m_server->serve(); });
    // A stop before the server runs would be lost.
    while (!m_server->isServing())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void ServerHarness::stop() {
    if (!m_server)
        return;
    // The thread is joined before the server is destroyed, because serve() is still using it until
    // then. Without a server this method does nothing, so the destructor may follow an explicit
    // stop.
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
    m_server.reset();
}

void ServerHarness::restart() {
    stop();
    start();
}

QStringList ServerHarness::mails() {
    // Background work is drained before the folder is listed, so the mails it writes are included.
    // After stop() the files are simply read as they are.
    if (m_server)
        m_server->accounts().drainBackground();
    QStringList names =
        QDir(outbox()).entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
    QStringList texts;
    for (const QString& name : names) {
        QFile file(QDir(outbox()).filePath(name));
        if (file.open(QIODevice::ReadOnly))
            texts << QString::fromUtf8(file.readAll());
    }
    return texts;
}

QString ServerHarness::latestLink(const QString& path) {
    const QStringList all = mails();
    // The path is escaped to match literally, and the token must be 64 lowercase hex digits. The
    // result has no host, for example "/auth/reset?token=" and the digits.
    const QRegularExpression link(QRegularExpression::escape(path) +
                                  QStringLiteral("\\?token=[0-9a-f]{64}"));
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        const auto match = link.match(*it);
        if (match.hasMatch())
            return match.captured(0);
    }
    return {};
}

RawAnswer ServerHarness::request(const std::string& method, const std::string& target,
                                 const std::string& body, const std::string& contentType,
                                 std::multimap<std::string, std::string> headers) {
    const std::string origin = m_baseUrl.toStdString();
    // The async policy is required: a deferred task would never report ready, and the loop below
    // would not end. The lambda works on copies of the arguments.
    auto future = std::async(std::launch::async, [=] {
        httplib::Client client(origin);
        client.set_read_timeout(30);
        httplib::Headers sent(headers.begin(), headers.end());
        // Any method other than GET and PATCH is sent as POST; GET drops the body and content
        // type.
        httplib::Result result = method == "GET" ? client.Get(target.c_str(), sent)
                                 : method == "PATCH"
                                     ? client.Patch(target.c_str(), sent, body, contentType.c_str())
                                     : client.Post(target.c_str(), sent, body, contentType.c_str());
        // Status stays 0 when no answer came, for instance after a refused connection or the
        // 30-second read timeout.
        RawAnswer answer;
        if (result) {
            answer.status = result->status;
            answer.body = result->body;
            answer.headers.insert(result->headers.begin(), result->headers.end());
        }
        return answer;
    });
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QTest::qWait(2);
    return future.get();
}

} // namespace corvena::test
