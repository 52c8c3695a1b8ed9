/*
 * Runs a private PostgreSQL server for the tests: it finds the installed programs, has initdb fill
 * a data folder in a temporary directory, keeps postgres running as a child process and creates
 * numbered databases on it. Both kinds of child process get the same setup from configure().
 * start() must have returned an empty text before createDatabase() is called, because it registers
 * the named admin connection and picks the port that createDatabase() relies on.
 */
#include "postgres_cluster.h"

#include "support/child_processes.h"

#include <QDir>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QThread>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

namespace corvena::test {

namespace {

// The cluster's superuser: initdb creates it, and the admin connection and the addresses from
// createDatabase() log in as it.
const char* const user = "corvena";
const QString adminConnection = QStringLiteral("corvena-pg-admin");

// PostgreSQL refuses to run as root: under root its programs run as "nobody".
void runAsNobody() {
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        // Groups go before the user: once setuid() has given up root, the other two calls would be
        // refused. If a step fails, the process ends here rather than go on as root.
        if (!nobody || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
            setuid(nobody->pw_uid) != 0)
            _exit(127);
    }
}

void configure(QProcess& process, const QString& folder) {
    // With stderr merged into stdout, run() can quote initdb's complaints, and the server log
    // holds both streams.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // initdb takes the cluster's locale from the environment, so this keeps sorting and message
    // language the same on every machine.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    // Each dies with the test process, so a crashed test leaves no server behind; its backends
    // end when they see the postmaster gone.
    test::endWithTest(process, SIGKILL, runAsNobody);
}

} // namespace

QString PostgresCluster::binDir() {
    const QString configured = qEnvironmentVariable("CORVENA_PG_BINDIR");
    if (!configured.isEmpty())
        return configured;
    // Debian's layout: one folder per major version.
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Compared as numbers, since by text "9" would come after "16". A name that is not a whole
    // number counts as 0 and is thus tried last.
    std::sort(found.begin(), found.end(),
              [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    // Highest version first; a version folder without initdb, such as one holding only client
    // programs, is passed over.
    for (auto it = found.crbegin(); it != found.crend(); ++it) {
        const QString bin = versions.filePath(*it + QStringLiteral("/bin"));
        if (QFile::exists(bin + QStringLiteral("/initdb")))
            return bin;
    }
    return {};
}

PostgresCluster::PostgresCluster()
    : m_dir(QDir::tempPath() + QStringLiteral("/corvena-pg-XXXXXX")) {}

// The server has to end in this body, because m_dir removes the folder with its data files
// afterwards.
PostgresCluster::~PostgresCluster() {
    QSqlDatabase::removeDatabase(adminConnection);
    // The check also protects the kill below: processId() is 0 when nothing runs, and kill() with
    // 0 signals the test's whole process group.
    if (m_server.state() != QProcess::NotRunning) {
        // Fast shutdown: the data is thrown away anyway.
        ::kill(pid_t(m_server.processId()), SIGINT);
        if (!m_server.waitForFinished(10000))
            m_server.kill();
        m_server.waitForFinished(5000);
    }
}

QString PostgresCluster::run(const QString& program, const QStringList& arguments) {
    QProcess process;
    configure(process, m_dir.path());
    process.start(program, arguments);
    // This is also false when the program could not be started, so a missing file gives the same
    // text as a run of over 60 seconds.
    if (!process.waitForFinished(60000))
        return program + QStringLiteral(" did not finish");
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAll());
    return {};
}

QString PostgresCluster::start() {
    const QString bin = binDir();
    if (bin.isEmpty())
        return QStringLiteral("PostgreSQL is not installed");
    if (!m_dir.isValid())
        return QStringLiteral("no temporary folder");
    // The temporary folder is open to its owner only, so it must change hands before initdb runs
    // as nobody.
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody ||
            chown(QFile::encodeName(m_dir.path()).constData(), nobody->pw_uid, nobody->pw_gid) != 0)
            return QStringLiteral("cannot hand the cluster folder to nobody");
    }
    {
        // Port 0 lets the system choose a free port. The block closes the probe, so that postgres
        // can bind the same number.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
    }
    const QString data = m_dir.filePath(QStringLiteral("data"));
    const QString error = run(
        bin + QStringLiteral("/initdb"),
        {QStringLiteral("-D"), data, QStringLiteral("-U"), QString::fromLatin1(user),
         QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"),
         QStringLiteral("UTF8"), QStringLiteral("--no-sync"), QStringLiteral("--no-instructions")});
    if (!error.isEmpty())
        return error;
    configure(m_server, m_dir.path());
    m_server.setStandardOutputFile(m_dir.filePath(QStringLiteral("server.log")));
    // The socket goes into the cluster folder, which the server's user can write to. Durability is
    // switched off for speed, as the data never outlives the test.
    m_server.start(bin + QStringLiteral("/postgres"),
                   {QStringLiteral("-D"), data, QStringLiteral("-p"), QString::number(m_port),
                    QStringLiteral("-k"), m_dir.path(), QStringLiteral("-c"),
                    QStringLiteral("listen_addresses=127.0.0.1"), QStringLiteral("-c"),
                    QStringLiteral("fsync=off"), QStringLiteral("-c"),
                    QStringLiteral("synchronous_commit=off"), QStringLiteral("-c"),
                    QStringLiteral("max_connections=400")});
    if (!m_server.waitForStarted(10000))
        return QStringLiteral("postgres did not start");

    // Qt keeps the connection under its name after this local handle is gone; createDatabase()
    // looks it up there, and the destructor removes it.
    QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), adminConnection);
    admin.setHostName(QStringLiteral("127.0.0.1"));
    admin.setPort(m_port);
    admin.setUserName(QString::fromLatin1(user));
    admin.setDatabaseName(QStringLiteral("postgres"));
    // A started process does not accept connections yet, so opening is retried: 300 tries with 100
    // ms pauses, about 30 seconds plus the time of the tries.
    for (int attempt = 0; attempt < 300; ++attempt) {
        if (admin.open())
            return {};
        if (m_server.state() == QProcess::NotRunning)
            break;
        QThread::msleep(100);
    }
    return QStringLiteral("cannot connect: ") + admin.lastError().text();
}

QString PostgresCluster::createDatabase() {
    // The counter is raised first, giving accounts_1, then accounts_2. Such names are unique in
    // the cluster and need no quoting in the SQL, which cannot take a database name as a bound
    // value.
    const QString name = QStringLiteral("accounts_%1").arg(++m_databases);
    QSqlQuery query(QSqlDatabase::database(adminConnection));
    if (!query.exec(QStringLiteral("CREATE DATABASE ") + name))
        qFatal("cannot create a test database: %s", qPrintable(query.lastError().text()));
    return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3")
        .arg(QString::fromLatin1(user))
        .arg(m_port)
        .arg(name);
}

} // namespace corvena::test
