// corvena mcp: the Model Context Protocol server on standard input and output.
#include "corvena_cli.h"
#include "jobs/job_service.h"
#include "jobs/job_store.h"
#include "jobs/job_store_opening.h"
#include "mcp/job_tools.h"
#include "mcp/mcp_server.h"
#include "mcp/plan_tools.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/version.h"
#include "runtimes/render_client.h"
#include "serve_command.h"
#include "stdio_channel.h"

#include <qcoro/qcorosignal.h>

#include <unistd.h>

#include <csignal>

namespace corvena {

namespace {

mcp::Server::Info serverInfo() {
    mcp::Server::Info info;
    info.name = QStringLiteral("corvena");
    info.title = QStringLiteral("Corvena Studio");
    info.version = QString::fromLatin1(productVersion);
    info.instructions = QStringLiteral(
        "Corvena Studio makes short explainer videos from a one-line brief. plan_video gives a "
        "plan of scenes to review or edit; make_video renders a brief or a plan to an MP4 file "
        "and reports its progress; video_status tells a video's state and file; list_voices "
        "names the narration voices.");
    return info;
}

} // namespace

QCoro::Task<int> CorvenaCli::mcp(QStringList arguments) {
    if (!arguments.isEmpty())
        co_return usageError(QStringLiteral("mcp takes no arguments"));
    // A client that closes its end while an answer is written ends the session, not the process.
    std::signal(SIGPIPE, SIG_IGN);
    // The same job service and store as `corvena serve`: a job made here is listed and served
    // by the job API, and whichever process is free renders it.
    SystemClock clock;
    std::unique_ptr<JobStore> store;
    std::unique_ptr<JobService> jobs;
    mcp::JobAccess access;
    try {
        store =
            openJobStore(ServeCommand::storeLocation(m_services.preferences, m_services.secrets),
                         ServeCommand::lease());
        jobs = std::make_unique<JobService>(*store, m_maker, clock,
                                            JobService::Settings{JobService::defaultFolder(), 1});
        jobs->start();
        access.jobs = jobs.get();
    } catch (const ServiceError& error) {
        jobs.reset();
        access.unavailable = QStringLiteral("videos cannot be made here: %1").arg(error.message());
        m_err << "corvena mcp: " << access.unavailable << "\n";
    }
    std::vector<std::unique_ptr<mcp::Tool>> tools;
    tools.push_back(std::make_unique<mcp::PlanVideoTool>(m_maker));
    tools.push_back(std::make_unique<mcp::MakeVideoTool>(access));
    tools.push_back(std::make_unique<mcp::VideoStatusTool>(access));
    tools.push_back(std::make_unique<mcp::ListVoicesTool>(m_services.voice));

    StdioChannel channel(STDIN_FILENO, STDOUT_FILENO);
    mcp::Server server(std::move(tools), serverInfo(),
                       [&channel](const QByteArray& message) { channel.write(message); });
    QObject::connect(&channel, &StdioChannel::received, &server, &mcp::Server::receive);
    QObject::connect(&channel, &StdioChannel::tooLong, &server,
                     [&server] { server.refuseTooLong(mcp::LineFraming::defaultLimit); });
    m_err << "corvena mcp: serving the Model Context Protocol on standard input and output\n";
    m_err.flush();
    // A signal ends the session as the input's end does, with the running jobs interrupted
    // first: the calls that wait for them are answered before the process goes.
    // What the client has not read by then is dropped: a signal ends the session now.
    m_onInterrupt = [&channel, service = jobs.get()] {
        if (service)
            service->shutdown();
        channel.close();
        channel.abandonOutput();
    };
    channel.start();
    if (!channel.atEnd())
        co_await qCoro(&channel, &StdioChannel::ended);
    // The input has ended: the calls in flight are still answered, as a client that closes its
    // end first and then waits for the process expects (one that cannot wait ends it with
    // SIGTERM, which stops the tools).
    if (server.callsInFlight() > 0)
        co_await qCoro(&server, &mcp::Server::idle);
    // And reach the client before the process goes.
    if (channel.pending() > 0)
        co_await qCoro(&channel, &StdioChannel::drained);
    // A job still running ends with the session, as interrupted (the next start would find it
    // so); queued ones wait for the next session.
    m_onInterrupt = {};
    if (jobs)
        jobs->shutdown();
    // The stopped renders end their painters and tools before the process goes: painting on
    // after the application is gone crashes it.
    RenderClient& renders = m_maker.render();
    if (renders.rendering())
        co_await qCoro(&renders, &RenderClient::idle, std::chrono::seconds(3));
    co_return 0;
}

} // namespace corvena
