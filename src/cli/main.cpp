#include "agent/agent_service.h"
#include "corvena_cli.h"
#include "images/media_settings.h"
#include "native/native_renderer.h"
#include "platform/http.h"
#include "platform/ini_preferences.h"
#include "platform/secret_box.h"
#include "render/render_client.h"
#include "secret_input.h"
#include "tools/system_command_runner.h"
#include "voice/voice_settings.h"

#include <QGuiApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Runs the command and quits the event loop with its exit code; catches everything itself.
QCoro::Task<> runAndQuit(corvena::CorvenaCli& cli, QStringList arguments) {
    int code = 1;
    try {
        code = co_await cli.run(std::move(arguments));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error: %s\n", error.what());
    }
    QCoreApplication::exit(code);
}

// Only the native runtime paints (QtGui); every other command stays a plain core application.
bool paints(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runtime") == 0 && std::strcmp(argv[i + 1], "native") == 0)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    std::unique_ptr<QCoreApplication> application;
    if (paints(argc, argv)) {
        // The command line never opens a window: it draws offscreen unless told otherwise, also
        // on a machine without a display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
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
    corvena::RenderClient render(runner, voice);
    corvena::Http http;
    corvena::NativeRenderer native(render, runner, http);

    QTextStream out(stdout);
    QTextStream err(stderr);
    corvena::SecretInput secretInput(stdin, stderr);
    corvena::CorvenaCli cli({agent, render, voice, media, secrets, secretInput, native}, out, err);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    QTimer::singleShot(0, &app, [&cli, arguments] { runAndQuit(cli, arguments); });
    return app.exec();
}
