#include "corvena_cli.h"

#include "agent/agent_service.h"
#include "captions/caption_writer.h"
#include "images/media_settings.h"
#include "json/json_fields.h"
#include "json/json_reader.h"
#include "models/sample_plan.h"
#include "paint/frame_format.h"
#include "platform/errors.h"
#include "platform/file_copy.h"
#include "platform/preferences.h"
#include "platform/protected_preferences.h"
#include "platform/secret_box.h"
#include "platform/version.h"
#include "render/render_request.h"
#include "runtimes/render_client.h"
#include "secret_input.h"
#include "serve_command.h"
#include "voice/voice_listing.h"
#include "voice/voice_settings.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <optional>
#include <stdexcept>

namespace corvena {

namespace {

// "unknown voice source "x" (the voice sources are: a, b)", or none when the id is a source's.
template <typename Sources>
std::optional<QString> unknownSource(const Sources& sources, const QString& id, const char* kind) {
    QStringList ids;
    for (const auto& source : sources) {
        if (source->id() == id)
            return std::nullopt;
        ids << source->id();
    }
    return QStringLiteral("unknown %1 source \"%2\" (the %1 sources are: %3)")
        .arg(QLatin1String(kind), id, ids.join(QStringLiteral(", ")));
}

using Options = CorvenaCli::Options;

// allowRender: the options of render and make besides --sample.
Options parseOptions(const QStringList& arguments, bool allowRender) {
    Options options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= arguments.size())
                return std::nullopt;
            return arguments[++i];
        };
        // An option whose value is any text.
        const auto text = [&](QString& into, const QString& missing) {
            if (const auto v = value())
                into = *v;
            else
                options.error = missing;
        };
        if (argument == QLatin1String("--sample")) {
            options.sample = true;
        } else if (argument == QLatin1String("--language")) {
            text(options.language, QStringLiteral("--language needs a language, such as ja"));
        } else if (allowRender &&
                   (argument == QLatin1String("-o") || argument == QLatin1String("--output"))) {
            text(options.output, QStringLiteral("-o needs a file name"));
        } else if (allowRender && argument == QLatin1String("--runtime")) {
            const auto v = value();
            if (!v || (*v != QLatin1String("ffmpeg") && *v != QLatin1String("remotion") &&
                       *v != QLatin1String("native")))
                options.error = QStringLiteral("--runtime takes ffmpeg, remotion or native");
            else
                options.runtime = *v;
        } else if (allowRender && argument == QLatin1String("--voice")) {
            text(options.voice, QStringLiteral("--voice needs a name"));
        } else if (allowRender && argument == QLatin1String("--from")) {
            text(options.from, QStringLiteral("--from needs a file of briefs"));
        } else if (allowRender && argument == QLatin1String("--jobs")) {
            const auto v = value();
            bool number = false;
            const int jobs = v ? v->toInt(&number) : 0;
            if (!number || jobs < 1)
                options.error = QStringLiteral("--jobs takes a whole number of 1 or more");
            else
                options.jobs = jobs;
        } else if (allowRender && argument == QLatin1String("--captions")) {
            const auto v = value();
            const auto formats = v ? CaptionWriter::formats(*v) : std::nullopt;
            if (v && *v == QLatin1String("none"))
                options.captions = QStringList();
            else if (!formats)
                options.error = QStringLiteral("--captions takes srt, vtt, srt,vtt or none");
            else
                options.captions = *formats;
        } else if (allowRender && argument == QLatin1String("--format")) {
            const auto v = value();
            if (!v || !FrameFormat::named(*v))
                options.error = QStringLiteral("--format takes 16:9, 9:16 or 1:1");
            else
                options.format = *v;
        } else if (allowRender && argument == QLatin1String("--burn-captions")) {
            options.burnCaptions = true;
        } else if (allowRender && argument == QLatin1String("--music")) {
            text(options.music, QStringLiteral("--music needs an audio file"));
        } else if (allowRender && argument == QLatin1String("--music-level")) {
            const auto v = value();
            bool number = false;
            const double level = v ? v->toDouble(&number) : 0;
            if (!number || !(level >= MusicBed::minimumLevel && level <= MusicBed::maximumLevel))
                options.error = QStringLiteral("--music-level takes decibels from -40 to 0");
            else
                options.musicLevel = level;
        } else if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            options.error = QStringLiteral("unknown option %1").arg(argument);
        } else {
            options.positional << argument;
        }
    }
    // Only the native renderer paints its frames itself.
    if (options.error.isEmpty() && options.runtime != QLatin1String("native")) {
        if (options.format != QLatin1String("16:9"))
            options.error = QStringLiteral("--format needs --runtime native");
        else if (options.burnCaptions)
            options.error = QStringLiteral("--burn-captions needs --runtime native");
    }
    return options;
}

QString scenesJson(const QList<Scene>& scenes) {
    Json array = Json::array();
    for (const Scene& scene : scenes)
        array.push_back(scene.toJson());
    return json::toQString(array.dump(2));
}

bool sameFile(const QString& a, const QString& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

QString masked(const QString& key, bool unreadable) {
    if (key.isEmpty() && unreadable)
        return unreadableKeysText();
    if (key.isEmpty())
        return QStringLiteral("not set");
    return QStringLiteral("set, ending in %1")
        .arg(key.right(std::min<qsizetype>(4, key.size() / 4)));
}

} // namespace

// The render folder is refused because the next render overwrites it. Checked before any work.
std::optional<QString> outputProblem(const QString& output, const QStringList& inputs,
                                     const QString& renderDir, const QStringList& captionFormats) {
    const QFileInfo info(output);
    const auto fileProblem = [&inputs](const QString& path) -> std::optional<QString> {
        const QFileInfo file(path);
        if (file.exists() && !file.isFile())
            return QStringLiteral("%1 is not a regular file").arg(path);
        for (const QString& input : inputs) {
            if (sameFile(path, input))
                return QStringLiteral("%1 is one of the inputs").arg(path);
        }
        return std::nullopt;
    };
    if (const auto problem = fileProblem(output))
        return problem;
    for (const QString& format : captionFormats) {
        const QString captions = CaptionWriter::pathBeside(info.absoluteFilePath(), format);
        if (captions == info.absoluteFilePath())
            return QStringLiteral("%1 would be both the video and its %2 captions")
                .arg(output, format);
        if (const auto problem = fileProblem(captions))
            return problem;
    }
    const QString folder = info.absolutePath();
    if (sameFile(folder, renderDir))
        return QStringLiteral("%1 lies in the render folder").arg(output);
    const QFileInfo folderInfo(folder);
    if (!folderInfo.isDir())
        return QStringLiteral("the folder %1 does not exist").arg(folder);
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return QStringLiteral("the folder %1 is not writable").arg(folder);
    return std::nullopt;
}

CorvenaCli::CorvenaCli(Services services, QTextStream& out, QTextStream& err, bool errIsTerminal)
    : m_services(services)
    , m_maker(services.agent, services.render)
    , m_out(out)
    , m_err(err)
    , m_progress(err, errIsTerminal) {
    // One line, however many scenes fall back.
    m_services.voice.setFallbackObserver([this](const QString& reason) {
        if (m_warnedFallback)
            return;
        m_warnedFallback = true;
        m_progress.print(QStringLiteral("warning: the %1 voice failed (%2); the system voice "
                                        "narrates instead")
                             .arg(m_services.voice.selected().id(), reason));
    });
    // One line per language, however many of its scenes there are.
    m_services.voice.setVoiceChoiceObserver(
        [this](const VoiceCatalogue::Choice& choice, const QString& message) {
            if (m_toldLanguages.contains(choice.language))
                return;
            m_toldLanguages << choice.language;
            m_progress.print(QStringLiteral("warning: ") + message);
        });
}

CorvenaCli::~CorvenaCli() {
    m_services.voice.setFallbackObserver({});
    m_services.voice.setVoiceChoiceObserver({});
}

QString CorvenaCli::usage() {
    return QStringLiteral(
        "usage: corvena COMMAND ...\n"
        "       corvena --version\n"
        "\n"
        "  plan [--sample] [--language LANG] BRIEF\n"
        "      print the agent's scene plan for a brief as JSON; --sample uses the built-in\n"
        "      sample plan when the agent cannot be reached or gives no usable plan; the plan\n"
        "      is written in LANG (ja, German, ...), else in the brief's language\n"
        "  render REQUEST.json -o OUT.mp4 [--runtime ffmpeg|remotion|native] [--voice NAME]\n"
        "         [--jobs N] [--captions srt,vtt|none] [--format 16:9|9:16|1:1] [--burn-captions]\n"
        "         [--music FILE [--music-level DB]]\n"
        "      render a render request (a JSON array of scene entries) to OUT.mp4; native (the\n"
        "      default) paints the studio's preview card, charts and photos into every frame,\n"
        "      ffmpeg draws text cards with FFmpeg's filters\n"
        "  make BRIEF -o OUT.mp4 [--sample] [--runtime ffmpeg|remotion|native] [--voice NAME]\n"
        "       [--language LANG] [--jobs N] [--captions srt,vtt|none] [--format 16:9|9:16|1:1] "
        "[--burn-captions]\n"
        "       [--music FILE [--music-level DB]]\n"
        "      plan, then render; without BRIEF, --sample renders the sample plan; a scene\n"
        "      in another language than the voice's is narrated by a voice of its language\n"
        "  make --from BRIEFS.txt -o DIR [--sample] [--runtime ...] [--voice NAME] [--jobs N]\n"
        "      one video per line of BRIEFS.txt (empty lines skipped) into DIR, named after the\n"
        "      brief; one JSON line per finished video on standard output, a summary line per\n"
        "      video on standard error; exit code 1 when any failed\n"
        "  voices\n"
        "      the voices of the selected voice source, which --voice takes, as JSON\n"
        "  mcp\n"
        "      a Model Context Protocol server on standard input and output, for AI assistants\n"
        "  settings get voice-source | image-source\n"
        "  settings get voice-key SOURCE | image-key SOURCE\n"
        "  settings set voice-source SOURCE | image-source SOURCE\n"
        "  settings set voice-key SOURCE [-] | image-key SOURCE [-]\n"
        "      the key is read from standard input (without echo on a terminal), so it does not\n"
        "      show in ps or the shell's history; keys are stored protected and never printed\n"
        "      in full\n"
        "  settings get serve-port | serve-concurrency\n"
        "  settings set serve-port N | serve-concurrency N\n"
        "  serve [--port N] [--listen ADDRESS] [--concurrency N] | serve --print-token\n"
        "      the job API on http://127.0.0.1:8788/v1 for scripts and assistants; every request\n"
        "      needs the bearer token that --print-token prints (see corvena serve --help)\n"
        "\n"
        "\n"
        "--runtime defaults to native.\n"
        "--jobs N (ffmpeg) narrates and encodes N scenes at a time (default: the number of\n"
        "cores).\n"
        "--captions writes OUT.srt and/or OUT.vtt from the narration (make: both unless none).\n"
        "--format and --burn-captions (captions drawn into the frames) need --runtime native.\n"
        "--music FILE [--music-level DB] lays an audio file under the narration: looped or cut\n"
        "to the video, faded, ducked while the voice speaks, DB under the voice (default -18,\n"
        "from -40 to 0). Every video is mastered to -14 LUFS, peaks under -1 dBTP.\n"
        "Exit codes: 0 done, 1 failed, 2 usage.\n");
}

int CorvenaCli::usageError(const QString& message) {
    m_err << "corvena: " << message << "\n" << usage();
    m_err.flush();
    return 2;
}

int CorvenaCli::sourceError(const QString& message) {
    m_err << "corvena: " << message << "\n";
    m_err.flush();
    return 2;
}

int CorvenaCli::failure(const QString& message) {
    m_progress.print(QStringLiteral("error: ") + message);
    return 1;
}

QCoro::Task<int> CorvenaCli::run(QStringList arguments) {
    if (arguments.isEmpty())
        co_return usageError(QStringLiteral("a command is needed"));
    const QString command = arguments.takeFirst();
    if (command == QLatin1String("--help") || command == QLatin1String("-h") ||
        command == QLatin1String("help")) {
        m_out << usage();
        m_out.flush();
        co_return 0;
    }
    if (command == QLatin1String("--version")) {
        m_out << "corvena " << productVersion << "\n";
        m_out.flush();
        co_return 0;
    }
    int code = 2;
    // Every failure is reported in one style, "error: {message}", whichever step raised it.
    try {
        if (command == QLatin1String("plan"))
            code = co_await plan(std::move(arguments));
        else if (command == QLatin1String("render"))
            code = co_await render(std::move(arguments));
        else if (command == QLatin1String("make"))
            code = co_await make(std::move(arguments));
        else if (command == QLatin1String("settings"))
            code = settings(arguments);
        else if (command == QLatin1String("mcp"))
            code = co_await mcp(std::move(arguments));
        else if (command == QLatin1String("voices"))
            code = co_await voices(std::move(arguments));
        else
            code = usageError(QStringLiteral("unknown command %1").arg(command));
    } catch (const std::exception& error) {
        code = failure(describeFailure(error));
    }
    co_return code;
}

QCoro::Task<QList<Scene>> CorvenaCli::planFor(QString brief, bool sample, QString language) {
    VideoMaker::Plan plan = co_await m_maker.plan(std::move(brief), sample, std::move(language));
    if (plan.sample)
        m_progress.print(QStringLiteral("The agent gave no plan; using the sample plan."));
    co_return std::move(plan.scenes);
}

QCoro::Task<int> CorvenaCli::plan(QStringList arguments) {
    const Options options = parseOptions(arguments, false);
    if (!options.error.isEmpty())
        co_return usageError(options.error);
    if (options.positional.size() != 1)
        co_return usageError(QStringLiteral("plan takes one brief"));
    QList<Scene> scenes;
    try {
        scenes = co_await planFor(options.positional.first(), options.sample, options.language);
    } catch (const std::exception& error) {
        co_return failure(describeFailure(error));
    }
    m_out << scenesJson(scenes) << "\n";
    m_out.flush();
    co_return 0;
}

QCoro::Task<std::optional<QString>> CorvenaCli::musicProblem(Options options) {
    co_return co_await m_maker.musicProblem(options.music);
}

QCoro::Task<Json> CorvenaCli::renderTo(Json request, QString output, Options options) {
    std::optional<VideoMaker::Made> made;
    std::exception_ptr error;
    try {
        // A named local: GCC 12 destroys temporaries inside a co_await expression twice.
        VideoMaker::Progress progress = [this](int step, int steps, const QString& text) {
            m_progress.show(step, steps, text);
        };
        VideoOptions videoOptions = options;
        made = co_await m_maker.renderTo(std::move(request), std::move(output),
                                         std::move(videoOptions), 0, std::move(progress));
    } catch (...) {
        error = std::current_exception();
    }
    m_progress.end();
    if (error)
        std::rethrow_exception(error);
    for (const QString& warning : made->warnings)
        m_err << "warning: " << warning << "\n";
    m_err.flush();
    co_return made->toJson();
}

QCoro::Task<int> CorvenaCli::render(QStringList arguments) {
    const Options options = parseOptions(arguments, true);
    if (!options.error.isEmpty())
        co_return usageError(options.error);
    if (!options.from.isEmpty())
        co_return usageError(QStringLiteral("--from belongs to make"));
    if (options.positional.size() != 1 || options.output.isEmpty())
        co_return usageError(QStringLiteral("render takes REQUEST.json and -o OUT.mp4"));
    if (const auto problem = outputProblem(
            QFileInfo(options.output).absoluteFilePath(), {options.positional.first()},
            m_services.render.renderDir(), options.captions.value_or(QStringList())))
        co_return failure(*problem);
    const std::optional<QString> musicTrouble = co_await musicProblem(options);
    if (musicTrouble)
        co_return failure(*musicTrouble);

    QFile file(options.positional.first());
    if (!file.open(QIODevice::ReadOnly))
        co_return failure(QStringLiteral("cannot read %1").arg(file.fileName()));
    // Read with the nesting limit and checked entry by entry, so a bad request is named before
    // anything renders.
    Json request;
    try {
        request = readRenderRequest(file.readAll(), file.fileName());
    } catch (const DecodeError& error) {
        co_return failure(error.message());
    }
    Json printed;
    try {
        printed = co_await renderTo(std::move(request), options.output, options);
    } catch (const std::exception& error) {
        co_return failure(describeFailure(error));
    }
    m_out << json::toQString(printed.dump()) << "\n";
    m_out.flush();
    co_return 0;
}

QCoro::Task<int> CorvenaCli::make(QStringList arguments) {
    Options options = parseOptions(arguments, true);
    if (!options.error.isEmpty())
        co_return usageError(options.error);
    // make writes both caption files unless told otherwise.
    if (!options.captions)
        options.captions = QStringList{QStringLiteral("srt"), QStringLiteral("vtt")};
    if (!options.from.isEmpty()) {
        if (!options.positional.isEmpty() || options.output.isEmpty())
            co_return usageError(
                QStringLiteral("make --from BRIEFS.txt takes -o DIR and no BRIEF"));
        const int code = co_await makeBatch(options);
        co_return code;
    }
    // Without a brief, --sample renders the sample plan straight away.
    const bool sampleOnly = options.positional.isEmpty() && options.sample;
    if ((options.positional.size() != 1 && !sampleOnly) || options.output.isEmpty())
        co_return usageError(QStringLiteral("make takes BRIEF (or --sample) and -o OUT.mp4"));
    // Before the plan, which may take a while.
    if (const auto problem = outputProblem(QFileInfo(options.output).absoluteFilePath(), {},
                                           m_services.render.renderDir(), *options.captions))
        co_return failure(*problem);
    const std::optional<QString> musicTrouble = co_await musicProblem(options);
    if (musicTrouble)
        co_return failure(*musicTrouble);
    Json printed;
    try {
        QList<Scene> scenes = samplePlan();
        if (!sampleOnly)
            scenes = co_await planFor(options.positional.first(), options.sample, options.language);
        Json request = renderRequest(scenes);
        printed = co_await renderTo(std::move(request), options.output, options);
    } catch (const std::exception& error) {
        co_return failure(describeFailure(error));
    }
    m_out << json::toQString(printed.dump()) << "\n";
    m_out.flush();
    co_return 0;
}

QCoro::Task<int> CorvenaCli::voices(QStringList arguments) {
    if (!arguments.isEmpty())
        co_return usageError(QStringLiteral("voices takes no arguments"));
    const VoiceListing listing = co_await VoiceListing::of(m_services.voice);
    m_out << json::toQString(listing.toJson().dump(2)) << "\n";
    m_out.flush();
    co_return 0;
}

std::optional<QString> CorvenaCli::keyArgument(const QStringList& arguments) {
    if (arguments.size() == 4 && arguments[3] != QLatin1String("-"))
        return arguments[3];
    const std::optional<QString> key =
        m_services.secretInput.read(QStringLiteral("Key for %1: ").arg(arguments[2]));
    if (!key || key->trimmed().isEmpty())
        return std::nullopt;
    return key->trimmed();
}

int CorvenaCli::settings(const QStringList& arguments) {
    const int code = settingsCommand(arguments);
    for (const QString& warning : m_services.secrets.takeWarnings())
        m_err << "warning: " << warning << "\n";
    m_err.flush();
    return code;
}

std::optional<int> CorvenaCli::serveSetting(const QStringList& arguments) {
    const QString verb = arguments.value(0);
    const QString name = arguments.value(1);
    const bool port = name == QLatin1String("serve-port");
    if (!port && name != QLatin1String("serve-concurrency"))
        return std::nullopt;
    const QString key = port ? ServeCommand::portKey() : ServeCommand::concurrencyKey();
    const QString fallback =
        port ? QString::number(ServeCommand::defaultPort) : QStringLiteral("1");
    Preferences& preferences = m_services.preferences;
    if (verb == QLatin1String("get") && arguments.size() == 2) {
        m_out << preferences.value(key).value_or(fallback) << "\n";
        m_out.flush();
        return 0;
    }
    if (verb != QLatin1String("set") || arguments.size() != 3)
        return usageError(QStringLiteral("unknown settings command"));
    bool number = false;
    const int value = arguments[2].toInt(&number);
    if (port && (!number || value < 1 || value > 65535))
        return usageError(QStringLiteral("serve-port takes a port number from 1 to 65535"));
    if (!port && (!number || value < 1 || value > 16))
        return usageError(QStringLiteral("serve-concurrency takes a whole number from 1 to 16"));
    if (!preferences.setValue(key, QString::number(value)))
        return failure(QStringLiteral("the setting could not be written"));
    return 0;
}

int CorvenaCli::settingsCommand(const QStringList& arguments) {
    if (const std::optional<int> code = serveSetting(arguments))
        return *code;
    const QString verb = arguments.value(0);
    const QString name = arguments.value(1);
    VoiceSettings& voice = m_services.voice;
    MediaSettings& media = m_services.media;
    voice.load();
    media.load();
    const bool setsKey = verb == QLatin1String("set") &&
                         (arguments.size() == 3 || arguments.size() == 4) &&
                         (name == QLatin1String("voice-key") || name == QLatin1String("image-key"));
    // A source name that is not in the catalogue would be stored and then silently fall back
    // to the default source at every render.
    const bool namesSource = (verb == QLatin1String("set") && arguments.size() >= 3) ||
                             (verb == QLatin1String("get") && arguments.size() == 3);
    if (namesSource &&
        (name == QLatin1String("voice-source") || name == QLatin1String("voice-key")))
        if (const auto unknown = unknownSource(voice.sources(), arguments[2], "voice"))
            return sourceError(*unknown);
    if (namesSource &&
        (name == QLatin1String("image-source") || name == QLatin1String("image-key")))
        if (const auto unknown = unknownSource(media.sources(), arguments[2], "image"))
            return sourceError(*unknown);
    try {
        if (verb == QLatin1String("get") && arguments.size() == 2 &&
            name == QLatin1String("voice-source")) {
            m_out << voice.selectedId() << "\n";
        } else if (verb == QLatin1String("get") && arguments.size() == 2 &&
                   name == QLatin1String("image-source")) {
            m_out << media.selectedId() << "\n";
        } else if (verb == QLatin1String("get") && arguments.size() == 3 &&
                   name == QLatin1String("voice-key")) {
            m_out << masked(voice.keyFor(arguments[2]), voice.keysUnreadable()) << "\n";
        } else if (verb == QLatin1String("get") && arguments.size() == 3 &&
                   name == QLatin1String("image-key")) {
            m_out << masked(media.keyFor(arguments[2]), media.keysUnreadable()) << "\n";
        } else if (verb == QLatin1String("set") && arguments.size() == 3 &&
                   name == QLatin1String("voice-source")) {
            voice.setSource(arguments[2]);
        } else if (verb == QLatin1String("set") && arguments.size() == 3 &&
                   name == QLatin1String("image-source")) {
            media.setSource(arguments[2]);
        } else if (setsKey) {
            const std::optional<QString> key = keyArgument(arguments);
            if (!key)
                return failure(QStringLiteral("no key was given on standard input"));
            if (name == QLatin1String("voice-key"))
                voice.setKey(arguments[2], *key);
            else
                media.setKey(arguments[2], *key);
        } else {
            return usageError(QStringLiteral("unknown settings command"));
        }
    } catch (const ServiceError& error) {
        return failure(error.message());
    }
    m_out.flush();
    return 0;
}

} // namespace corvena
