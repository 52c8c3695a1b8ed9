#include "postgres_cluster.h"

#include <QDir>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>

namespace corvena::test {

namespace {

const char* const user = "corvena";

} // namespace

QString PostgresCluster::binDir() {
    const QString configured = qEnvironmentVariable("CORVENA_PG_BINDIR");
    if (!configured.isEmpty())
        return configured;
    // Debian's layout: one folder per major version.
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    std::sort(found.begin(), found.end(),
              [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    for (auto it = found.crbegin(); it != found.crend(); ++it) {
        const QString bin = versions.filePath(*it + QStringLiteral("/bin"));
        if (QFile::exists(bin + QStringLiteral("/initdb")))
            return bin;
    }
    return {};
}

PostgresCluster::PostgresCluster()
    : m_dir(QDir::tempPath() + QStringLiteral("/corvena-pg-XXXXXX")) {}

PostgresCluster::~PostgresCluster() {
    if (m_started) {
        run(binDir() + QStringLiteral("/pg_ctl"),
            {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-m"),
             QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
    }
    QSqlDatabase::removeDatabase(QStringLiteral("corvena-pg-admin"));
}

QString PostgresCluster::run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(m_dir.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    if (geteuid() == 0) {
        process.start(QStringLiteral("runuser"),
                      QStringList{QStringLiteral("-u"), QStringLiteral("nobody"),
                                  QStringLiteral("--"), program} +
                          arguments);
    } else {
        process.start(program, arguments);
    }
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
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody ||
            chown(QFile::encodeName(m_dir.path()).constData(), nobody->pw_uid, nobody->pw_gid) != 0)
            return QStringLiteral("cannot hand the cluster folder to nobody");
    }
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
    }
    const QString data = m_dir.filePath(QStringLiteral("data"));
    QString error = run(bin + QStringLiteral("/initdb"),
                        {QStringLiteral("-D"), data, QStringLiteral("-U"),
                         QString::fromLatin1(user), QStringLiteral("-A"), QStringLiteral("trust"),
                         QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--no-sync"),
                         QStringLiteral("--no-instructions")});
    if (!error.isEmpty())
        return error;
    const QString options = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off "
                                           "-c synchronous_commit=off -c max_connections=400")
                                .arg(m_port)
                                .arg(m_dir.path());
    error = run(bin + QStringLiteral("/pg_ctl"),
                {QStringLiteral("-D"), data, QStringLiteral("-l"),
                 m_dir.filePath(QStringLiteral("server.log")), QStringLiteral("-o"), options,
                 QStringLiteral("-w"), QStringLiteral("start")});
    if (!error.isEmpty())
        return error;
    m_started = true;
    QSqlDatabase admin =
        QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("corvena-pg-admin"));
    admin.setHostName(QStringLiteral("127.0.0.1"));
    admin.setPort(m_port);
    admin.setUserName(QString::fromLatin1(user));
    admin.setDatabaseName(QStringLiteral("postgres"));
    if (!admin.open())
        return QStringLiteral("cannot connect: ") + admin.lastError().text();
    return {};
}

QString PostgresCluster::createDatabase() {
    const QString name = QStringLiteral("accounts_%1").arg(++m_databases);
    QSqlQuery query(QSqlDatabase::database(QStringLiteral("corvena-pg-admin")));
    if (!query.exec(QStringLiteral("CREATE DATABASE ") + name))
        qFatal("cannot create a test database: %s", qPrintable(query.lastError().text()));
    return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3")
        .arg(QString::fromLatin1(user))
        .arg(m_port)
        .arg(name);
}

} // namespace corvena::test
