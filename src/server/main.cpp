// corvena-accountd: the account server Corvena Studio signs in to.
#include "platform/version.h"
#include "server/account_server.h"
#include "server/server_config.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <thread>

using namespace corvena::server;

// Runs the account server as a process: it settles signals first, then reads arguments and
// environment into one configuration, fits the connection cap to the descriptor limit, and builds,
// binds and serves. The main thread stays inside serve() while a second thread waits for a stop
// signal and calls stop() on the same server object. Bad configuration exits with 2, a failed
// start or bind with 1, and otherwise the result of serve() decides between 0 and 1.
int main(int argc, char* argv[]) {
    // SIGINT and SIGTERM are taken by one thread that stops the server cleanly; every thread
    // started later inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    if (arguments.contains(QStringLiteral("--version"))) {
        std::printf("corvena-accountd %s\n", corvena::productVersion);
        return 0;
    }
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        std::fputs(serverUsage().toLocal8Bit().constData(), stdout);
        return 0;
    }
    QMap<QString, QString> environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& key : system.keys())
        environment.insert(key, system.value(key));
    auto parsed = readServerConfig(arguments, environment);
    if (auto* error = std::get_if<QString>(&parsed)) {
        std::fprintf(stderr, "corvena-accountd: %s\n%s", qPrintable(*error),
                     "Try corvena-accountd --help.\n");
        return 2;
    }
    ServerConfig config = std::get<ServerConfig>(parsed);
    const HashCost floor = PasswordHasher::defaultCost();
    // Either value below the floor is enough to warn; start-up goes on with the configured cost.
    if (config.hashCost.memoryKiB < floor.memoryKiB || config.hashCost.passes < floor.passes)
        std::fprintf(stderr, "corvena-accountd: warning: the argon2id cost is below the product's "
                             "floor (64 MiB, 2 passes); use this only for tests\n");

    // Each connection is a descriptor: the connection cap needs the hard limit, not the usual
    // soft 1,024.
    rlimit files{};
    // Raising the soft limit up to the hard one needs no privilege. The second getrlimit reads
    // back what is in force, so the check below holds even if setrlimit failed.
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
        ::getrlimit(RLIMIT_NOFILE, &files);
    }
    // Descriptors beyond the connections: the database, mails, the listening socket.
    constexpr rlim_t reserved = 256;
    if (files.rlim_cur != RLIM_INFINITY &&
        files.rlim_cur < rlim_t(config.maxConnections) + reserved) {
        // With a limit of 4096 and 10000 connections configured, the cap becomes 4096 - 256 =
        // 3840. The max() keeps the unsigned subtraction from wrapping when the limit is under
        // 256.
        config.maxConnections = int(std::max<rlim_t>(files.rlim_cur, 2 * reserved) - reserved);
        std::fprintf(
            stderr,
            "corvena-accountd: warning: the descriptor limit (%llu) allows %d connections\n",
            static_cast<unsigned long long>(files.rlim_cur), config.maxConnections);
    }

    SystemServerClock clock;
    std::unique_ptr<AccountServer> server;
    try {
        server = std::make_unique<AccountServer>(config, clock);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvena-accountd: cannot start: %s\n", e.what());
        return 1;
    }
    const int port = server->bind();
    if (port < 0) {
        std::fprintf(stderr, "corvena-accountd: cannot listen on %s:%d\n", qPrintable(config.host),
                     config.port);
        return 1;
    }
    std::fprintf(stderr, "corvena-accountd: listening on %s:%d\n", qPrintable(config.host), port);
    std::fflush(stderr);

    // A stop signal that arrived during start-up stayed pending because it is blocked, so sigwait
    // returns it at once here.
    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server->stop();
    });
    const bool served = server->serve();
    // Wake the stopper when the server ended on its own.
    if (stopper.joinable()) {
        // The thread stays joinable until joined, so this also runs after a real signal. The join
        // must come before the reset below, since the thread uses the server by reference.
        pthread_kill(stopper.native_handle(), SIGTERM);
        stopper.join();
    }
    server.reset();
    return served ? 0 : 1;
}
