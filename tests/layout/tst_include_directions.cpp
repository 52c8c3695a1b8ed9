// The rooms' dependencies point down only. Inside the core: platform → json → language, models →
// the services (agent, voice, images, projects, updates, tools, captions, and render: the job,
// its request, files and lock, the renderer seam) → sound (mix, mastering, narration) → the
// runtimes' own rooms (ffmpeg, composer) → runtimes (the client that picks one) → the flows
// (studio, accounts, home, settings, jobs) → app and mcp. Between the libraries: core under
// paint under native and ui, those under the command line and the application (which hand the
// native renderer to the core); http (no Qt) under the account server and the command line. This
// test reads every #include "…" of src/ and fails on an arrow that runs back up, and on a
// renderer that reads JSON: the request is read once into RenderScenes, before any renderer.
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

// The renderers' rooms: they take RenderScenes, so none includes a JSON reader or the request
// reader. The composer's props writer writes its tool's JSON input and may have the JSON type.
const std::set<QString> renderersRooms = {"core/ffmpeg", "core/composer", "core/sound", "native"};
const std::set<QString> jsonReaders = {"json/json_reader.h", "json/json_fields.h",
                                       "render/render_request.h"};
const std::set<QString> jsonWriters = {"core/composer/remotion_props.h",
                                       "core/composer/remotion_props.cpp"};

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

// Why a renderer's file (its path under src/) may not include `included`; empty when it may.
QString jsonReading(const QString& file, const QString& included) {
    const QString folder = file.section(QLatin1Char('/'), 0, 0) == QLatin1String("core")
                               ? file.section(QLatin1Char('/'), 0, 1)
                               : file.section(QLatin1Char('/'), 0, 0);
    if (!renderersRooms.count(folder) || !jsonReaders.count(included))
        return {};
    if (included == QLatin1String("json/json_fields.h") && jsonWriters.count(file))
        return {};
    return QStringLiteral("%1 includes %2 (a renderer reads no JSON)").arg(folder, included);
}

// Everything wrong with the include `included` of the file at `file` (its path under src/).
QString includeProblem(const QString& file, const QString& included) {
    const QStringList parts = file.split(QLatin1Char('/'));
    const QString library = parts.value(0);
    if (!libraryUses.count(library))
        return QStringLiteral("src/%1 is not a known library").arg(library);
    const QString room =
        library == QLatin1String("core") && parts.size() > 2 ? parts[1] : QString();
    const QString arrow = backwardArrow(library, room, included);
    return arrow.isEmpty() ? jsonReading(file, included) : arrow;
}

} // namespace

class TestIncludeDirections : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theCheckSeesProblems_data() {
        QTest::addColumn<QString>("file"); // under src/
        QTest::addColumn<QString>("included");
        QTest::addColumn<bool>("refused");
        QTest::newRow("models to json") << "core/models/scene.cpp"
                                        << "json/json_reader.h" << false;
        QTest::newRow("studio to runtimes") << "core/studio/studio.cpp"
                                            << "runtimes/render_client.h" << false;
        QTest::newRow("render to voice, one level") << "core/render/render_job.cpp"
                                                    << "voice/tts_client.h" << false;
        QTest::newRow("models to studio") << "core/models/scene.cpp"
                                          << "studio/studio.h" << true;
        QTest::newRow("platform to json") << "core/platform/http.cpp"
                                          << "json/json_reader.h" << true;
        QTest::newRow("projects to app") << "core/projects/project_store.cpp"
                                         << "app/shell_state.h" << true;
        QTest::newRow("mcp to jobs") << "core/mcp/mcp_server.cpp"
                                     << "jobs/job_service.h" << false;
        QTest::newRow("jobs to mcp") << "core/jobs/job_service.cpp"
                                     << "mcp/mcp_server.h" << true;
        QTest::newRow("core to ui") << "core/studio/studio.cpp"
                                    << "ui/studio/studio_page.h" << true;
        QTest::newRow("core to paint") << "core/render/render_job.cpp"
                                       << "paint/app_theme.h" << true;
        QTest::newRow("paint to native") << "paint/scene_card_painter.cpp"
                                         << "native/frame_stream.h" << true;
        QTest::newRow("native to ui") << "native/native_renderer.cpp"
                                      << "ui/theme/icons.h" << true;
        QTest::newRow("ui to native") << "ui/render/render_dialog.cpp"
                                      << "native/native_renderer.h" << true;
        QTest::newRow("ui to core") << "ui/studio/studio_page.cpp"
                                    << "studio/studio.h" << false;
        QTest::newRow("app to ui") << "app/main.cpp"
                                   << "ui/app/main_window.h" << false;
        QTest::newRow("ffmpeg to render") << "core/ffmpeg/ffmpeg_renderer.cpp"
                                          << "render/render_job.h" << false;
        QTest::newRow("render to sound") << "core/render/render_job.cpp"
                                         << "sound/sound_mix.h" << true;
        QTest::newRow("sound to ffmpeg") << "core/sound/finished_mix.cpp"
                                         << "ffmpeg/ffmpeg_commands.h" << true;
        QTest::newRow("render to runtimes") << "core/render/render_job.cpp"
                                            << "runtimes/render_client.h" << true;
        QTest::newRow("http to core") << "http/http_server.cpp"
                                      << "platform/errors.h" << true;
        QTest::newRow("cli to http") << "cli/corvena_cli.cpp"
                                     << "http/http_server.h" << false;
        QTest::newRow("cli to server") << "cli/corvena_cli.cpp"
                                       << "server/account_store.h" << true;
        QTest::newRow("native to ffmpeg") << "native/native_renderer.cpp"
                                          << "ffmpeg/ffmpeg_commands.h" << true;
        QTest::newRow("native to sound") << "native/native_renderer.cpp"
                                         << "sound/finished_mix.h" << false;
        QTest::newRow("beside the file") << "core/models/scene.cpp"
                                         << "scene.h" << false;
        QTest::newRow("an unknown library") << "tools/helper.cpp"
                                            << "platform/errors.h" << true;
        // The renderers read no JSON; the composer's props writer writes it.
        QTest::newRow("ffmpeg reads json") << "core/ffmpeg/ffmpeg_renderer.cpp"
                                           << "json/json_reader.h" << true;
        QTest::newRow("ffmpeg's json fields") << "core/ffmpeg/ffmpeg_commands.h"
                                              << "json/json_fields.h" << true;
        QTest::newRow("narration's json fields") << "core/sound/scene_narration.h"
                                                 << "json/json_fields.h" << true;
        QTest::newRow("native reads json") << "native/native_renderer.cpp"
                                           << "json/json_reader.h" << true;
        QTest::newRow("native reads the request") << "native/native_renderer.cpp"
                                                  << "render/render_request.h" << true;
        QTest::newRow("composer renderer's json fields") << "core/composer/composer_renderer.cpp"
                                                         << "json/json_fields.h" << true;
        QTest::newRow("props writer's json fields") << "core/composer/remotion_props.h"
                                                    << "json/json_fields.h" << false;
        QTest::newRow("props writer reads json") << "core/composer/remotion_props.cpp"
                                                 << "json/json_reader.h" << true;
        QTest::newRow("props writer reads the request") << "core/composer/remotion_props.cpp"
                                                        << "render/render_request.h" << true;
        QTest::newRow("a renderer takes scenes") << "native/native_renderer.cpp"
                                                 << "render/render_scene.h" << false;
        QTest::newRow("the client reads the request") << "core/runtimes/render_client.cpp"
                                                      << "render/render_request.h" << false;
        QTest::newRow("the job service reads json") << "core/jobs/job_service.cpp"
                                                    << "json/json_reader.h" << false;
    }
    void theCheckSeesProblems() {
        QFETCH(QString, file);
        QFETCH(QString, included);
        QFETCH(bool, refused);
        QCOMPARE(!includeProblem(file, included).isEmpty(), refused);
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
            const QString file = path.mid(src.size() + 1);
            QVERIFY2(libraryUses.count(file.section(QLatin1Char('/'), 0, 0)), qPrintable(file));
            QFile source(path);
            QVERIFY(source.open(QIODevice::ReadOnly));
            ++files;
            auto matches = include.globalMatch(QString::fromUtf8(source.readAll()));
            while (matches.hasNext()) {
                const QString problem = includeProblem(file, matches.next().captured(1));
                if (!problem.isEmpty())
                    arrows << file + QStringLiteral(": ") + problem;
            }
        }
        QVERIFY(files > 100);
        QVERIFY2(arrows.isEmpty(), qPrintable(arrows.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(TestIncludeDirections)
#include "tst_include_directions.moc"
