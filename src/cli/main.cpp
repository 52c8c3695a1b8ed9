#include "agent/agent_service.h"
#include "corvena_cli.h"
#include "images/media_settings.h"
#include "interrupt_watch.h"
#include "jobs/video_maker.h"
#include "native/native_renderer.h"
#include "platform/clock.h"
#include "platform/http.h"
#include "platform/ini_preferences.h"
#include "platform/secret_box.h"
#include "runtimes/render_client.h"
#include "secret_input.h"
#include "serve_command.h"
#include "tools/system_command_runner.h"
#include "voice/voice_settings.h"

// With QtGui included, qApp casts to QGuiApplication: this file names the instance through
// QCoreApplication, since most commands run a core application.
#include <QGuiApplication>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Runs the command and quits the event loop with its exit code; catches everything itself.
// An interrupted command exits with 128 plus the signal's number (130, 143).
QCoro::Task<> runAndQuit(corvena::CorvenaCli& cli, QStringList arguments,
                         const corvena::InterruptWatch& interrupts) {
    int code = 1;
    try {
        code = co_await cli.run(std::move(arguments));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error: %s\n", error.what());
    }
    QCoreApplication::exit(interrupts.received() ? 128 + interrupts.received() : code);
}

// The native runtime paints (QtGui), and so do the FFmpeg runtime's text layers; native is the
// default of render and make. Every other command, and a render with the composer, stays a
// plain core application. The job server and the MCP server render whatever runtime a job asks
// for.
bool paints(int argc, char** argv) {
    if (argc >= 2 && (std::strcmp(argv[1], "serve") == 0 || std::strcmp(argv[1], "mcp") == 0))
        return true;
    if (argc < 2 || (std::strcmp(argv[1], "render") != 0 && std::strcmp(argv[1], "make") != 0))
        return false;
    for (int i = 2; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runtime") == 0)
            return std::strcmp(argv[i + 1], "remotion") != 0;
    }
    return true;
}

// Qt's GUI start-up warns when XDG_RUNTIME_DIR is unset (a service, a container, CI); the
// command line never uses that folder, and its error stream carries only its own lines.
void quietStartupWarnings(QtMsgType type, const QMessageLogContext& context,
                          const QString& message) {
    static const QtMessageHandler standard = qInstallMessageHandler(nullptr);
    if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    if (standard)
        standard(type, context, message);
}

} // namespace

int main(int argc, char** argv) {
    std::unique_ptr<QCoreApplication> application;
    if (paints(argc, argv)) {
        // The command line never opens a window: it draws offscreen unless told otherwise, also
        // on a machine without a display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler(quietStartupWarnings);
        application = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication& app = *application;
    QCoreApplication::setApplicationName(QStringLiteral("corvena"));

    corvena::IniPreferences preferences;
    corvena::SecretBox secrets;
    corvena::SystemCommandRunner runner;
    corvena::AgentService agent(std::make_unique<corvena::OllamaClient>(),
                                corvena::AssetFiles::besideExecutable());
    corvena::VoiceSettings voice(preferences, secrets, runner);
    corvena::MediaSettings media(preferences, secrets);
    corvena::Http http;
    // The native renderer paints with QtGui, which needs the GUI application made above.
    std::unique_ptr<corvena::NativeRenderer> native;
    if (paints(argc, argv))
        native = std::make_unique<corvena::NativeRenderer>(runner, http);
    corvena::RenderClient render(runner, voice, corvena::PlatformProfile::host(),
                                 corvena::RenderClient::defaultComposerRoots(), native.get());

    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList arguments = QCoreApplication::arguments().mid(1);

    if (arguments.value(0) == QLatin1String("serve")) {
        corvena::SystemClock clock;
        corvena::VideoMaker maker(agent, render);
        corvena::ServeCommand serve({maker, preferences, secrets, clock}, out, err);
        if (const std::optional<int> code = serve.start(arguments.mid(1)))
            return *code;
        // Stopped: the HTTP threads end, the renders under way are stopped and their jobs
        // failed as "interrupted"; queued jobs wait for the next start.
        corvena::InterruptWatch interrupts;
        QObject::connect(&interrupts, &corvena::InterruptWatch::interrupted, &app,
                         [&serve, &runner, &native](int signal) {
                             std::fprintf(stderr, "corvena serve: stopping\n");
                             serve.stop();
                             runner.stopAll();
                             if (native)
                                 native->stop();
                             QCoreApplication::exit(128 + signal);
                         });
        return app.exec();
    }

    corvena::SecretInput secretInput(stdin, stderr);
    const bool terminal = isatty(STDERR_FILENO) == 1 && qgetenv("TERM") != "dumb";
    corvena::CorvenaCli cli({agent, render, voice, media, secrets, secretInput, preferences}, out,
                            err, terminal);

    // Interrupted: the running tools are killed, so the command fails at its current step and
    // removes what it wrote; should it still be waiting (on the network) it is not waited for.
    corvena::InterruptWatch interrupts;
    QObject::connect(&interrupts, &corvena::InterruptWatch::interrupted, &app,
                     [&cli, &runner, &native](int signal) {
                         std::fprintf(stderr, "corvena: interrupted, stopping\n");
                         cli.interrupted();
                         runner.stopAll();
                         if (native)
                             native->stop();
                         QTimer::singleShot(5000, QCoreApplication::instance(),
                                            [signal] { QCoreApplication::exit(128 + signal); });
                     });

    QTimer::singleShot(0, &app,
                       [&cli, arguments, &interrupts] { runAndQuit(cli, arguments, interrupts); });
    return app.exec();
}
