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

} // namespace

int main(int argc, char** argv) {
    // Answered without a display, like any command-line tool's --version.
    for (int i = 1; i < argc; ++i) {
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
