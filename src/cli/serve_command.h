#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace corvena {

namespace http {
class HttpServer;
}
class Clock;
class JobEvents;
class JobService;
class JobStore;
class Preferences;
class SecretBox;
class VideoApi;
class VideoMaker;

// `corvena serve`: the job API on 127.0.0.1 (or an address given with --listen), its jobs in
// the data folder's job store, made by the command line's own steps. The HTTP server runs on
// threads of its own; the jobs run on the thread that starts it, under its event loop.
class ServeCommand {
public:
    struct Services {
        VideoMaker& maker;
        Preferences& preferences;
        SecretBox& secrets;
        const Clock& clock;
    };

    static constexpr int defaultPort = 8788;
    // How much nicer than the HTTP threads the renders run.
    static constexpr int renderNice = 3;
    // The settings of `corvena settings set serve-port|serve-concurrency`.
    static QString portKey() { return QStringLiteral("serve_port"); }
    static QString concurrencyKey() { return QStringLiteral("serve_concurrency"); }
    // `corvena settings set serve-database`: a postgresql:// address, stored protected (its
    // password is a secret); unset: the SQLite file in the data folder.
    static QString databaseKey() { return QStringLiteral("serve_database"); }
    // How long a worker's claim on a PostgreSQL job holds without a renewal; tests shorten it
    // with CORVENA_JOB_LEASE_MS.
    static constexpr std::chrono::milliseconds defaultLease{15000};

    // The job store serve and mcp open: `given` (--database), else the setting, else the data
    // folder's SQLite file. Throws ServiceError when the setting cannot be read.
    static QString storeLocation(Preferences& preferences, SecretBox& secrets,
                                 const QString& given = {});
    // The lease of CORVENA_JOB_LEASE_MS (100 ms to 10 minutes), else the default.
    static std::chrono::milliseconds lease();

    ServeCommand(Services services, QTextStream& out, QTextStream& err);
    ~ServeCommand();
    ServeCommand(const ServeCommand&) = delete;
    ServeCommand& operator=(const ServeCommand&) = delete;

    // Reads the options and starts serving; an exit code when the command is over at once
    // (0 after --print-token, 1 when it cannot start, 2 for a usage error), none while it
    // serves.
    std::optional<int> start(const QStringList& arguments);
    // Stops serving: the HTTP threads end and the running jobs are failed as "interrupted"
    // (queued ones wait for the next start). Also done by the destructor.
    void stop();

    static QString usage();

private:
    int failure(const QString& message);
    int usageError(const QString& message);

    Services m_services;
    QTextStream& m_out;
    QTextStream& m_err;
    std::unique_ptr<JobStore> m_store;
    std::unique_ptr<JobService> m_jobs;
    JobEvents* m_events = nullptr; // a child of m_jobs
    std::unique_ptr<VideoApi> m_api;
    std::unique_ptr<http::HttpServer> m_server;
    std::thread m_serving;
};

} // namespace corvena
