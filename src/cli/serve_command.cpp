#include "serve_command.h"

#include "api_token.h"
#include "http/http_server.h"
#include "job_events.h"
#include "jobs/job_service.h"
#include "jobs/job_store.h"
#include "platform/errors.h"
#include "platform/preferences.h"
#include "video_api.h"

#include <QHostAddress>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace corvena {

namespace {

// A whole number within bounds, or none.
std::optional<int> wholeNumber(const QString& text, int lowest, int highest) {
    bool number = false;
    const int value = text.toInt(&number);
    if (!number || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

} // namespace

ServeCommand::ServeCommand(Services services, QTextStream& out, QTextStream& err)
    : m_services(services)
    , m_out(out)
    , m_err(err) {}

ServeCommand::~ServeCommand() {
    stop();
}

QString ServeCommand::usage() {
    return QStringLiteral(
        "usage: corvena serve [--port N] [--listen ADDRESS] [--concurrency N]\n"
        "       corvena serve --print-token\n"
        "\n"
        "  the job API on http://127.0.0.1:8788/v1 (the setting serve-port, or --port; 0 takes a\n"
        "  free port); another address than the loopback only with --listen ADDRESS. Every\n"
        "  request needs the bearer token, made on the first start in the config folder\n"
        "  (mode 0600) and printed by --print-token. Jobs are kept in the data folder and run\n"
        "  N at a time (the setting serve-concurrency, or --concurrency; default 1).\n");
}

int ServeCommand::failure(const QString& message) {
    m_err << "error: " << message << "\n";
    m_err.flush();
    return 1;
}

int ServeCommand::usageError(const QString& message) {
    m_err << "corvena: " << message << "\n" << usage();
    m_err.flush();
    return 2;
}

std::optional<int> ServeCommand::start(const QStringList& arguments) {
    Preferences& preferences = m_services.preferences;
    QString host = QStringLiteral("127.0.0.1");
    std::optional<int> port =
        wholeNumber(preferences.value(portKey()).value_or(QString::number(defaultPort)), 0, 65535);
    std::optional<int> concurrency =
        wholeNumber(preferences.value(concurrencyKey()).value_or(QStringLiteral("1")), 1, 16);
    if (!port)
        port = defaultPort;
    if (!concurrency)
        concurrency = 1;
    bool printToken = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const QString value = i + 1 < arguments.size() ? arguments[i + 1] : QString();
        if (argument == QLatin1String("--print-token")) {
            printToken = true;
        } else if (argument == QLatin1String("--port")) {
            port = wholeNumber(value, 0, 65535);
            if (!port)
                return usageError(QStringLiteral("--port takes a port number from 0 to 65535"));
            ++i;
        } else if (argument == QLatin1String("--concurrency")) {
            concurrency = wholeNumber(value, 1, 16);
            if (!concurrency)
                return usageError(
                    QStringLiteral("--concurrency takes a whole number from 1 to 16"));
            ++i;
        } else if (argument == QLatin1String("--listen")) {
            const QString address =
                value == QLatin1String("localhost") ? QStringLiteral("127.0.0.1") : value;
            if (QHostAddress(address).isNull())
                return usageError(QStringLiteral("--listen takes an IP address, such as 0.0.0.0"));
            host = address;
            ++i;
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            m_out << usage();
            m_out.flush();
            return 0;
        } else {
            return usageError(QStringLiteral("unknown option %1").arg(argument));
        }
    }

    std::optional<ApiToken> token;
    try {
        QString warning;
        token = ApiToken::readOrCreate(ApiToken::defaultPath(), &warning);
        if (!warning.isEmpty())
            m_err << "warning: " << warning << "\n";
    } catch (const ServiceError& error) {
        return failure(error.message());
    }
    if (printToken) {
        m_out << token->text() << "\n";
        m_out.flush();
        return 0;
    }

    try {
        m_store = std::make_unique<JobStore>(JobService::defaultStorePath());
    } catch (const ServiceError& error) {
        return failure(error.message());
    }
    m_jobs = std::make_unique<JobService>(
        *m_store, m_services.maker, m_services.clock,
        JobService::Settings{JobService::defaultFolder(), *concurrency});
    m_events = new JobEvents(*m_jobs);
    m_api = std::make_unique<VideoApi>(*m_jobs, *m_events, *token);

    http::ServerLimits limits;
    // A plan of many scenes with chart data fits; a file is never uploaded.
    limits.maxBodyBytes = 1024 * 1024;
    limits.ioThreads = 2;
    limits.ioContexts = 2;
    // Event streams and downloads each hold a worker while they last.
    limits.workers = 48;
    limits.queueLength = 256;
    limits.writeDeadline = std::chrono::seconds(30);
    m_server = std::make_unique<http::HttpServer>(limits);
    m_api->install(*m_server);
    const int bound = m_server->bind(host.toStdString(), *port);
    if (bound < 0) {
        const int wanted = *port;
        stop();
        return failure(QStringLiteral("cannot listen on %1:%2 (is another corvena serve running?)")
                           .arg(host)
                           .arg(wanted));
    }
    m_jobs->start();
    m_serving = std::thread([server = m_server.get()] { server->serve(); });
    // The HTTP threads are made by the thread above, at the nice value it was made with. The
    // jobs' thread, and the painters and tools its renders start, then yield to them: a status
    // request is answered at once however busy the renders keep the cores, and a machine with
    // nothing else to do still gives the renders all of its time.
    const auto self = pid_t(::syscall(SYS_gettid));
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, id_t(self));
    if (errno == 0)
        ::setpriority(PRIO_PROCESS, id_t(self), std::min(19, nice + renderNice));
    const QString shown =
        host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    if (!QHostAddress(host).isLoopback())
        m_err << "warning: the job API is reachable from other machines at " << shown
              << ", over plain HTTP: the token travels unencrypted\n";
    m_err << "corvena serve: listening on http://" << shown << ":" << bound << "/v1 ("
          << m_jobs->jobCount() << " videos kept, " << m_jobs->unfinishedCount() << " to make, "
          << *concurrency << " at a time)\n";
    m_err.flush();
    return std::nullopt;
}

void ServeCommand::stop() {
    if (m_server)
        m_server->stop();
    if (m_serving.joinable())
        m_serving.join();
    if (m_jobs)
        m_jobs->shutdown();
    m_api.reset();
    m_server.reset();
    m_jobs.reset(); // and the event hub, its child
    m_events = nullptr;
    m_store.reset();
}

} // namespace corvena
