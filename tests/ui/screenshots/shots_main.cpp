// corvena_screenshots [--out FOLDER] [NAME-FILTER]: one PNG per view and state, over fixture data,
// rendered offscreen.
#include "paint/app_theme.h"
#include "shot_sheet.h"
#include "shots_areas.h"
#include "ui/theme/apply_theme.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>

#include <cstdio>
#include <cstdlib>

using namespace corvena;

namespace {

// The offscreen platform says on every window that it cannot pass size hints on; nothing else.
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // Messages starting with "QStandardPaths:" are dropped too; all others go on to stderr.
    if (message.contains(QLatin1String("propagateSizeHints")) ||
        message.startsWith(QLatin1String("QStandardPaths:")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(message));
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

const char* const usage =
    "usage: corvena_screenshots [--out FOLDER] [NAME-FILTER]\n"
    "\n"
    "Renders one PNG per view and state over fixture data, offscreen, into FOLDER\n"
    "(default build/screenshots). NAME-FILTER keeps the shots whose name contains it.\n";

// Ends with 0 when at least one picture was written, 1 when a file could not be saved or the
// filter matched nothing, and 2 for an unknown option.
int main(int argc, char** argv) {
    // Answered before anything is made or written.
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (arg.startsWith('-') && arg != "--out") {
            std::fprintf(stderr, "corvena_screenshots: unknown option %s\n%s", argv[i], usage);
            return 2;
        }
        // Steps over the folder name, so a folder starting with "-" is not taken for an option.
        if (arg == "--out")
            ++i;
    }
    // Has to be set before the QApplication is made, as Qt picks its platform plugin then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietMessages);
    QApplication application(argc, argv);
    applyTheme(application, AppTheme::dark());

    QString out = QStringLiteral("build/screenshots");
    QString filter;
    // QApplication has already taken out the options it handles itself; mid(1) drops the program
    // name.
    const QStringList args = application.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--out") && i + 1 < args.size())
            out = args[++i];
        else
            filter = args[i];
    }
    QDir().mkpath(out);

    shots::ShotSheet sheet;
    for (auto addArea : shots::areas)
        addArea(sheet);

    int written = 0;
    for (const shots::Shot& shot : sheet.shots()) {
        if (!filter.isEmpty() && !shot.name.contains(filter))
            continue;
        // Declared before the build, because it keeps the view and everything under it alive
        // through the wait and the grab.
        std::shared_ptr<void> holder;
        QWidget* view = shot.build(holder);
        view->resize(shot.size);
        view->show();
        QElapsedTimer clock;
        clock.start();
        // Let requests answer and layouts settle; the settle time is the floor, 5 s the ceiling.
        while (clock.elapsed() < 5000 &&
               (clock.elapsed() < shot.settle.count() || !shot.ready(*view)))
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        // A view inside a larger window is pictured with that window; a view without a parent is
        // its own window.
        QWidget* window = view->window();
        const QString path = out + QLatin1Char('/') + shot.name + QStringLiteral(".png");
        if (!window->grab().save(path)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s\n", qPrintable(path));
        ++written;
        // The view is destroyed here, and the event pass after it handles what that left queued
        // before the next shot is built.
        holder.reset();
        QApplication::processEvents();
    }
    return written > 0 ? 0 : 1;
}
