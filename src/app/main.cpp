// corvena-studio: the desktop application.
#include "app/app_services.h"
#include "app/root_state.h"
#include "native/native_renderer.h"
#include "paint/app_theme.h"
#include "platform/desktop.h"
#include "platform/http.h"
#include "ui/app/main_window.h"
#include "ui/theme/apply_theme.h"

#include <QApplication>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Qt prints a page about platform plugins when there is no display; one line says it better.
bool displayAvailable() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform)
        return true;
    return (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) ||
           (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY"));
}

const char* const usage =
    "Usage: corvena-studio [--help | --version]\n"
    "\n"
    "Corvena Studio turns a one-line brief into a short explainer video. It opens a window; the\n"
    "command line is `corvena`.\n"
    "\n"
    "Environment:\n"
    "  CORVENA_ACCOUNT_URL     the account server (default http://127.0.0.1:8787)\n"
    "  OLLAMA_HOST             the local model server, host:port or URL (default 127.0.0.1:11434)\n"
    "  CORVENA_UPDATE_URL      where new versions are announced\n"
    "  CORVENA_ELEVENLABS_URL  the ElevenLabs service\n"
    "  CORVENA_PEXELS_URL      the Pexels photo service\n"
    "  XDG_CONFIG_HOME         the folder of the settings (Corvena/Corvena Studio.ini)\n"
    "  XDG_DATA_HOME           the folder of projects, renders and the key file\n"
    "  TMPDIR                  the folder of the media work files\n"
    "  DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM   where the window opens\n";

} // namespace

int main(int argc, char** argv) {
    // Answered without a display, like any command-line tool's --help and --version.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("corvena-studio %s\n", corvena::AppServices::currentVersion);
            return 0;
        }
    }
    if (!displayAvailable()) {
        std::fputs("corvena-studio: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)\n",
                   stderr);
        return 2;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvena Studio"));
    QApplication::setOrganizationName(QStringLiteral("Corvena"));
    QApplication::setApplicationVersion(QString::fromLatin1(corvena::AppServices::currentVersion));
    // The installed desktop entry's id, so the desktop finds its name and icon for the window.
    QGuiApplication::setDesktopFileName(QStringLiteral("studio.corvena.CorvenaStudio"));

    const corvena::AppTheme& theme = corvena::AppTheme::dark();
    corvena::applyTheme(application, theme);

    // Start-up in its order: the agent, the narration client, the provider manager, then the
    // auto-update hook, then the root view.
    corvena::AppServices services;
    // The native renderer paints what the preview shows; two painting threads leave the other
    // cores to the encoder and the window stays responsive while it renders.
    corvena::Http photos;
    corvena::NativeRenderer native(services.runner(), photos);
    native.setWorkers(2);
    services.setNativeRenderer(&native);
    services.start();
    corvena::SystemDesktop desktop(services.runner());
    corvena::RootState root(services);
    corvena::MainWindow window(root, {theme, desktop});
    window.show();
    return application.exec();
}
