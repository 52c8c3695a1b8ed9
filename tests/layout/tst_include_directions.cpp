// The rooms' dependencies point down only. Inside the core: platform → json → language, models →
// the services (agent, voice, images, projects, updates, tools, captions, and render: the job,
// its request, files and lock, the renderer seam) → sound (mix, mastering, narration) → the
// runtimes' own rooms (ffmpeg, composer) → runtimes (the client that picks one) → the flows
// (studio, accounts, home, settings, jobs) → app and mcp. Between the libraries: core under
// paint under native and ui, those under the command line and the application (which hand the
// native renderer to the core); http (no Qt) under the account server and the command line. This
// test reads every #include "…" of src/ and fails on an arrow that runs back up.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <map>
#include <set>

namespace {

// The core's rooms by level: a room may include its own level and the levels below.
const std::map<QString, int> coreLevels = {
    {"platform", 0}, {"json", 1},     {"models", 2},   {"language", 2}, {"agent", 3},
    {"voice", 3},    {"images", 3},   {"render", 3},   {"projects", 3}, {"updates", 3},
    {"tools", 3},    {"captions", 3}, {"sound", 4},    {"ffmpeg", 5},   {"composer", 5},
    {"runtimes", 6}, {"studio", 7},   {"accounts", 7}, {"home", 7},     {"settings", 7},
    {"jobs", 7},     {"app", 8},      {"mcp", 8},
};
// The libraries and executables of src/, each with what it may include besides itself.
const std::map<QString, std::set<QString>> libraryUses = {
    {"core", {}},
    {"paint", {"core"}},
    {"native", {"paint", "core"}},
    {"ui", {"paint", "core"}},
    {"http", {}},
    {"server", {"core", "http"}},
    {"cli", {"native", "paint", "core", "http"}},
    {"app", {"ui", "native", "paint", "core"}},
};

// Core rooms a library must not reach even though it sits above the core: the native renderer
// and its painters draw every scene themselves, so no other runtime's room is theirs to use.
const std::map<QString, std::set<QString>> roomsOutOfReach = {
    {"native", {"ffmpeg", "composer", "runtimes"}},
    {"paint", {"ffmpeg", "composer", "runtimes"}},
};

// What an include's first folder names: a library ("ui/…", "paint/…", "native/…",
// "server/…", "http/…") or a room of the core ("models/…").
QString libraryOf(const QString& folder) {
    return libraryUses.count(folder) && folder != QLatin1String("app") &&
                   folder != QLatin1String("core")
               ? folder
               : QStringLiteral("core");
}

// The arrow from a file in library `from` (room `fromRoom` when in the core) to the include
// `included`, or an empty text when it points down.
QString backwardArrow(const QString& from, const QString& fromRoom, const QString& included) {
    const qsizetype slash = included.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return {}; // beside the file
    const QString folder = included.left(slash);
    const QString to = libraryOf(folder);
    if (to == from) {
        if (from != QLatin1String("core") || !coreLevels.count(folder))
            return {};
        const auto fromLevel = coreLevels.find(fromRoom);
        if (fromLevel == coreLevels.end())
            return QStringLiteral("core/%1 is not a known room").arg(fromRoom);
        if (coreLevels.at(folder) > fromLevel->second)
            return QStringLiteral("core/%1 includes %2 (a room above it)").arg(fromRoom, included);
        return {};
    }
    if (!libraryUses.at(from).count(to))
        return QStringLiteral("%1 includes %2 (%3 is not below %1)").arg(from, included, to);
    if (const auto out = roomsOutOfReach.find(from);
        to == QLatin1String("core") && out != roomsOutOfReach.end() && out->second.count(folder))
        return QStringLiteral("%1 includes %2 (another runtime's room)").arg(from, included);
    return {};
}

} // namespace

class TestIncludeDirections : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theCheckSeesBackwardArrows_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("room");
        QTest::addColumn<QString>("included");
        QTest::addColumn<bool>("backward");
        QTest::newRow("models to json") << "core"
                                        << "models"
                                        << "json/json_reader.h" << false;
        QTest::newRow("studio to render") << "core"
                                          << "studio"
                                          << "render/render_client.h" << false;
        QTest::newRow("render to voice, one level") << "core"
                                                    << "render"
                                                    << "voice/tts_client.h" << false;
        QTest::newRow("models to studio") << "core"
                                          << "models"
                                          << "studio/studio.h" << true;
        QTest::newRow("platform to json") << "core"
                                          << "platform"
                                          << "json/json_reader.h" << true;
        QTest::newRow("projects to app") << "core"
                                         << "projects"
                                         << "app/shell_state.h" << true;
        QTest::newRow("mcp to jobs") << "core"
                                     << "mcp"
                                     << "jobs/job_service.h" << false;
        QTest::newRow("jobs to mcp") << "core"
                                     << "jobs"
                                     << "mcp/mcp_server.h" << true;
        QTest::newRow("core to ui") << "core"
                                    << "studio"
                                    << "ui/studio/studio_page.h" << true;
        QTest::newRow("core to paint") << "core"
                                       << "render"
                                       << "paint/app_theme.h" << true;
        QTest::newRow("paint to native") << "paint"
                                         << ""
                                         << "native/frame_stream.h" << true;
        QTest::newRow("native to ui") << "native"
                                      << ""
                                      << "ui/theme/icons.h" << true;
        QTest::newRow("ui to native") << "ui"
                                      << ""
                                      << "native/native_renderer.h" << true;
        QTest::newRow("ui to core") << "ui"
                                    << ""
                                    << "studio/studio.h" << false;
        QTest::newRow("app to ui") << "app"
                                   << ""
                                   << "ui/app/main_window.h" << false;
        QTest::newRow("ffmpeg to render") << "core"
                                          << "ffmpeg"
                                          << "render/render_job.h" << false;
        QTest::newRow("render to sound") << "core"
                                         << "render"
                                         << "sound/sound_mix.h" << true;
        QTest::newRow("sound to ffmpeg") << "core"
                                         << "sound"
                                         << "ffmpeg/ffmpeg_commands.h" << true;
        QTest::newRow("render to runtimes") << "core"
                                            << "render"
                                            << "runtimes/render_client.h" << true;
        QTest::newRow("http to core") << "http"
                                      << ""
                                      << "platform/errors.h" << true;
        QTest::newRow("cli to http") << "cli"
                                     << ""
                                     << "http/http_server.h" << false;
        QTest::newRow("cli to server") << "cli"
                                       << ""
                                       << "server/account_store.h" << true;
        QTest::newRow("native to ffmpeg") << "native"
                                          << ""
                                          << "ffmpeg/ffmpeg_commands.h" << true;
        QTest::newRow("native to sound") << "native"
                                         << ""
                                         << "sound/finished_mix.h" << false;
        QTest::newRow("beside the file") << "core"
                                         << "models"
                                         << "scene.h" << false;
    }
    void theCheckSeesBackwardArrows() {
        QFETCH(QString, from);
        QFETCH(QString, room);
        QFETCH(QString, included);
        QFETCH(bool, backward);
        QCOMPARE(!backwardArrow(from, room, included).isEmpty(), backward);
    }

    void everyIncludePointsDown() {
        const QString src = QStringLiteral(CORVENA_SOURCE_DIR "/src");
        static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s+\"([^\"]+)\""),
                                                QRegularExpression::MultilineOption);
        QStringList arrows;
        int files = 0;
        QDirIterator it(src,
                        {QStringLiteral("*.h"), QStringLiteral("*.cpp"), QStringLiteral("*.in")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QStringList parts = path.mid(src.size() + 1).split(QLatin1Char('/'));
            const QString library = parts.value(0);
            QVERIFY2(libraryUses.count(library), qPrintable(QStringLiteral("src/") + library));
            const QString room =
                library == QLatin1String("core") && parts.size() > 2 ? parts[1] : QString();
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            ++files;
            auto matches = include.globalMatch(QString::fromUtf8(file.readAll()));
            while (matches.hasNext()) {
                const QString arrow = backwardArrow(library, room, matches.next().captured(1));
                if (!arrow.isEmpty())
                    arrows << path.mid(src.size() + 1) + QStringLiteral(": ") + arrow;
            }
        }
        QVERIFY(files > 100);
        QVERIFY2(arrows.isEmpty(), qPrintable(arrows.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(TestIncludeDirections)
#include "tst_include_directions.moc"
