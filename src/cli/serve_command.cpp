#include "serve_command.h"

#include "api_token.h"
#include "command_help.h"
#include "command_options.h"
#include "corvena_cli.h"
#include "http/http_server.h"
#include "job_events.h"
#include "jobs/job_service.h"
#include "jobs/job_store.h"
#include "jobs/job_store_opening.h"
#include "platform/errors.h"
#include "platform/preferences.h"
#include "platform/protected_preferences.h"
#include "platform/secret_box.h"
#include "video_api.h"

#include <QDir>
#include <QHostAddress>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace corvena {

ServeCommand::ServeCommand(Services services, QTextStream& out, QTextStream& err)
    : m_services(services)
    , m_out(out)
    , m_err(err) {}

// Stopping here also joins the HTTP thread; destroying a std::thread that is still joinable would
// terminate the process.
ServeCommand::~ServeCommand() {
    stop();
}

QString ServeCommand::usage() {
    return CommandHelp::page(QStringLiteral("serve"));
}

QString ServeCommand::storeLocation(Preferences& preferences, SecretBox& secrets,
                                    const QString& given) {
    if (!given.isEmpty())
        return given;
    const ProtectedPreferences stored(preferences, secrets);
    if (stored.isUnreadable(databaseKey()))
        throw ServiceError(withKeyProblem(
            QStringLiteral("the setting serve-database cannot be read; set it again"), secrets));
    return stored.value(databaseKey()).value_or(JobService::defaultStorePath());
}

std::chrono::milliseconds ServeCommand::lease() {
    const std::optional<int> given =
        wholeNumber(qEnvironmentVariable("CORVENA_JOB_LEASE_MS"), 100, 600000);
    return given ? std::chrono::milliseconds(*given) : defaultLease;
}

// Returns the exit code, so a caller can report and leave in one statement: 1 for a failure at run
// time, 2 from usageError for a wrong command line.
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
    // The first usage error is told, and only an earlier one keeps --help from answering.
    const CommandOptions options =
        readOptions(*CorvenaCli::command(QStringLiteral("serve")), arguments);
    if (!options.errors.isEmpty())
        return usageError(options.errors.first());
    if (options.help) {
        m_out << usage();
        m_out.flush();
        return 0;
    }
    Preferences& preferences = m_services.preferences;
    const QString host = options.listen;
    // A setting out of bounds is left for the default.
    const int port = options.port.value_or(
        wholeNumber(preferences.value(portKey()).value_or(QString::number(defaultPort)), 0, 65535)
            .value_or(defaultPort));
    const int concurrency = options.concurrency.value_or(
        wholeNumber(preferences.value(concurrencyKey()).value_or(QStringLiteral("1")), 1, 16)
            .value_or(1));
    const bool printToken = options.printToken;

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

    // Every worker writes where every other one reads: a shared mount for workers on several
    // machines.
    const QString results = options.results.isEmpty() ? JobService::defaultFolder()
                                                      : QDir(options.results).absolutePath();
    if (!QDir().mkpath(results))
        return failure(QStringLiteral("the results folder %1 cannot be created").arg(results));
    try {
        m_store =
            openJobStore(storeLocation(preferences, m_services.secrets, options.database), lease());
    } catch (const ServiceError& error) {
        return failure(error.message());
    }
    // Told once, at the start; the rows stay in the store for a version that can read them.
    for (const QString& row : m_store->unreadable())
        m_err << "warning: the job store " << m_store->where()
              << " has a row this version cannot read, " << row << "\n";
    m_jobs = std::make_unique<JobService>(*m_store, m_services.maker, m_services.clock,
                                          JobService::Settings{results, concurrency});
    m_events = new JobEvents(*m_jobs);
    m_api = std::make_unique<VideoApi>(*m_jobs, *m_events, *token, m_services.clock);

    http::ServerLimits limits;
    // A plan of many scenes with chart data fits; a file is never uploaded.
    limits.maxBodyBytes = 1024 * 1024;
    limits.ioThreads = 2;
    limits.ioContexts = 2;
    // Event streams and downloads each hold a worker while they last.
    limits.workers = 48;
    limits.queueLength = 256;
    // A download or event stream that stops reading gives its slot back within this.
    limits.writeDeadline = std::chrono::seconds(10);
    m_server = std::make_unique<http::HttpServer>(limits);
    m_api->install(*m_server);
    const int bound = m_server->bind(host.toStdString(), port);
    if (bound < 0) {
        const int wanted = port;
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
          << concurrency << " at a time)\n";
    if (m_store->where() != JobService::defaultStorePath())
        m_err << "corvena serve: jobs in " << m_store->where() << ", results in " << results
              << "\n";
    m_err.flush();
    return std::nullopt;
}

// Can be called again, as the destructor does after an explicit stop: each step checks for its
// part or resets an empty pointer.
void ServeCommand::stop() {
    if (m_server)
        m_server->stop();
    // The thread uses a plain pointer to the server, so it must have ended before m_server is
    // reset.
    if (m_serving.joinable())
        m_serving.join();
    if (m_jobs)
        m_jobs->shutdown();
    // The API refers to the jobs and the event hub, and the jobs refer to the store, so each goes
    // before what it uses.
    m_api.reset();
    m_server.reset();
    m_jobs.reset(); // and the event hub, its child
    m_events = nullptr;
    m_store.reset();
}

} // namespace corvena
