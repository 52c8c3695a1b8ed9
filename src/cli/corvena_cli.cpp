/*
 * Carries one command from its arguments to its exit code. run() takes the first argument as the
 * command's name, looks up its row in the table from commands() and awaits the function stored
 * there. plan and make get their scenes through planFor, while render and make hand a request to
 * renderTo; both helpers pass the work on to m_maker. Whatever can be refused cheaply, such as
 * wrong options, an unusable output path or a bad music file, is refused before planning or
 * rendering starts. Results go to m_out as JSON only once a command has succeeded, and progress,
 * warnings and errors go to m_err.
 */
#include "corvena_cli.h"

#include "agent/agent_service.h"
#include "captions/caption_writer.h"
#include "command_help.h"
#include "json/json_fields.h"
#include "json/json_reader.h"
#include "models/sample_plan.h"
#include "platform/errors.h"
#include "platform/file_copy.h"
#include "platform/version.h"
#include "render/render_request.h"
#include "runtimes/render_client.h"
#include "serve_command.h"
#include "voice/voice_listing.h"
#include "voice/voice_settings.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <optional>
#include <stdexcept>

namespace corvena {

namespace {

using Options = CorvenaCli::Options;

// The options of plan, render or make; the last usage error among them is the one told.
Options parseOptions(const QString& command, const QStringList& arguments) {
    // The name has to be one from commands(), because the row pointer is dereferenced without a
    // test; the callers pass the literals plan, render and make.
    Options options = readOptions(*CorvenaCli::command(command), arguments);
    // The composer draws only 16:9 and burns no captions in.
    if (options.errors.isEmpty() && options.runtime == QLatin1String("remotion")) {
        // At most one of the two errors is added: with another format and --burn-captions
        // together, only the format is named.
        if (options.format != QLatin1String("16:9"))
            options.errors << QStringLiteral("--format needs --runtime native or ffmpeg");
        else if (options.burnCaptions)
            options.errors << QStringLiteral("--burn-captions needs --runtime native or ffmpeg");
    }
    // Tested only while no error stands. Callers show errors.last(), so an error added here would
    // otherwise hide the earlier one.
    if (options.errors.isEmpty() && options.captionStyle != QLatin1String("plain") &&
        !options.burnCaptions)
        options.errors << QStringLiteral("--caption-style needs --burn-captions");
    return options;
}

// A command that ends before its caller awaits it.
QCoro::Task<int> finished(int code) {
    // The settings command is an ordinary function; this wraps its exit code in the task that a
    // row's function has to return, so run() can await every command alike.
    co_return code;
}

// Starting from an explicit array makes an empty list print as [] and not as null. The indent of 2
// suits a plan that is read and edited by hand.
QString scenesJson(const QList<Scene>& scenes) {
    Json array = Json::array();
    for (const Scene& scene : scenes)
        array.push_back(scene.toJson());
    return json::toQString(array.dump(2));
}

// Compares device and inode instead of the text of the paths, so a symbolic link, a hard link or
// another spelling such as ./a.json still counts as the same file. It works for folders too. If
// either path cannot be examined, for instance because the output does not exist yet, the answer
// is false.
bool sameFile(const QString& a, const QString& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

} // namespace

// The render folder is refused because the next render overwrites it. Checked before any work.
std::optional<QString> outputProblem(const QString& output, const QStringList& inputs,
                                     const QString& renderDir, const QStringList& captionFormats) {
    // The checks go from the video file to its caption files and then to the folder; the first
    // problem found is the one returned.
    const QFileInfo info(output);
    // Shared by the video and each caption file, so both are held to the same rules.
    const auto fileProblem = [&inputs](const QString& path) -> std::optional<QString> {
        const QFileInfo file(path);
        // A path that does not exist yet passes. An existing folder or device, such as /dev/null,
        // is refused.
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
        // Compared as text, because sameFile needs both files to exist and neither may be there
        // yet.
        if (captions == info.absoluteFilePath())
            return QStringLiteral("%1 would be both the video and its %2 captions")
                .arg(output, format);
        if (const auto problem = fileProblem(captions))
            return problem;
    }
    const QString folder = info.absolutePath();
    // For a missing folder sameFile is false, so that case falls through to the next check and
    // gets its own message.
    if (sameFile(folder, renderDir))
        return QStringLiteral("%1 lies in the render folder").arg(output);
    const QFileInfo folderInfo(folder);
    if (!folderInfo.isDir())
        return QStringLiteral("the folder %1 does not exist").arg(folder);
    // Creating a file in a folder needs both write and search permission, hence W_OK and X_OK
    // together.
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return QStringLiteral("the folder %1 is not writable").arg(folder);
    return std::nullopt;
}

// Services holds references, so the copy in m_services shares the caller's objects. They, like the
// two streams, must outlive this object: the destructor still calls the voice settings.
CorvenaCli::CorvenaCli(Services services, QTextStream& out, QTextStream& err, bool errIsTerminal)
    : m_services(services)
    , m_maker(services.agent, services.render)
    , m_out(out)
    , m_err(err)
    , m_progress(err, errIsTerminal) {
    // One line, however many scenes fall back.
    m_services.voice.setFallbackObserver([this](const QString& reason) {
        // The flag stays set for the life of this object, so a batch of many videos also warns
        // just once.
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
            // Only the language is remembered, so a later choice of a different voice for the same
            // language is not told.
            if (m_toldLanguages.contains(choice.language))
                return;
            m_toldLanguages << choice.language;
            m_progress.print(QStringLiteral("warning: ") + message);
        });
}

CorvenaCli::~CorvenaCli() {
    // Both observers capture this. The voice settings outlive this object, so leaving the
    // observers installed would let a later call reach a destroyed CorvenaCli.
    m_services.voice.setFallbackObserver({});
    m_services.voice.setVoiceChoiceObserver({});
}

QString CorvenaCli::usage() {
    return CommandHelp::usage();
}

// The match is exact and case-sensitive. The pointer leads into the static table of commands(), so
// it stays valid after the call and must not be deleted.
const CommandRow* CorvenaCli::command(const QString& name) {
    for (const CommandRow& row : commands()) {
        if (row.name == name)
            return &row;
    }
    return nullptr;
}

// Built once, on the first call. The lambdas can reach the private command methods because they
// are written inside a member function. serve has an empty function: its row supplies help text,
// and run() does not start it. Building the table calls settingRows(), so that function must not
// call back into this one while its own table is being built.
const QList<CommandRow>& CorvenaCli::commands() {
    static const QList<CommandRow> rows{
        {QStringLiteral("plan"),
         {{QStringLiteral("BRIEF"),
           QStringLiteral("print the agent's scene plan for a brief as JSON")}},
         {},
         {},
         true,
         [](CorvenaCli& cli, QStringList arguments) { return cli.plan(std::move(arguments)); }},
        {QStringLiteral("render"),
         {{QStringLiteral("REQUEST.json -o OUT.mp4"),
           QStringLiteral("render a render request (a JSON array of scene entries) to OUT.mp4; "
                          "native (the default) paints the studio's preview card, charts and "
                          "photos into every frame, ffmpeg draws text cards with FFmpeg's "
                          "filters")}},
         {},
         {},
         true,
         [](CorvenaCli& cli, QStringList arguments) { return cli.render(std::move(arguments)); }},
        {QStringLiteral("make"),
         {{QStringLiteral("BRIEF -o OUT.mp4"),
           QStringLiteral("plan, then render; without BRIEF, --sample renders the sample plan; a "
                          "scene in another language than the voice's is narrated by a voice of "
                          "its language")},
          {QStringLiteral("--from BRIEFS.txt -o DIR"),
           QStringLiteral("one video per line of BRIEFS.txt (empty lines skipped) into DIR, named "
                          "after the brief; one JSON line per finished video on standard output, "
                          "a summary line per video on standard error; exit code 1 when any "
                          "failed")}},
         {},
         {},
         true,
         [](CorvenaCli& cli, QStringList arguments) { return cli.make(std::move(arguments)); }},
        {QStringLiteral("voices"),
         {{{},
           QStringLiteral("the voices of the selected voice source, which --voice takes, as "
                          "JSON")}},
         {},
         {},
         false,
         [](CorvenaCli& cli, QStringList arguments) { return cli.voices(std::move(arguments)); }},
        {QStringLiteral("mcp"),
         {{{},
           QStringLiteral("a Model Context Protocol server on standard input and output, for AI "
                          "assistants")}},
         {},
         {},
         false,
         [](CorvenaCli& cli, QStringList arguments) { return cli.mcp(std::move(arguments)); }},
        {QStringLiteral("settings"),
         CommandHelp::settingForms(settingRows()),
         {},
         {},
         true,
         [](CorvenaCli& cli, QStringList arguments) { return finished(cli.settings(arguments)); }},
        {QStringLiteral("serve"),
         {{}, {QStringLiteral("--print-token"), {}, false}},
         QStringLiteral("the job API on http://127.0.0.1:%1/v1 for scripts and assistants; every "
                        "request needs the bearer token that --print-token prints (see corvena "
                        "serve --help)")
             .arg(ServeCommand::defaultPort),
         QStringLiteral("the job API on http://127.0.0.1:%1/v1 (the setting serve-port, or "
                        "--port; 0 takes a free port); another address than the loopback only "
                        "with --listen ADDRESS. Every request needs the bearer token, made on the "
                        "first start in the config folder (mode 0600) and printed by "
                        "--print-token. Jobs are kept in the data folder and run N at a time (the "
                        "setting serve-concurrency, or --concurrency; default 1). Workers on many "
                        "machines share one queue on PostgreSQL (--database postgresql://…, or "
                        "the setting serve-database) and write the videos to one folder they all "
                        "reach (--results DIR; default the data folder's jobs folder).")
             .arg(ServeCommand::defaultPort),
         false,
         {}},
    };
    return rows;
}

// Returns the exit code instead of ending the process, so a coroutine can write co_return
// usageError(...) in one step.
int CorvenaCli::usageError(const QString& message) {
    m_err << "corvena: " << message << "\n" << usage();
    m_err.flush();
    return 2;
}

// Same exit code as usageError but without the usage text, which would bury the list of valid
// sources that the message carries.
int CorvenaCli::sourceError(const QString& message) {
    m_err << "corvena: " << message << "\n";
    m_err.flush();
    return 2;
}

// Printed through m_progress and not straight to m_err, because the progress line shares that
// stream.
int CorvenaCli::failure(const QString& message) {
    m_progress.print(QStringLiteral("error: ") + message);
    return 1;
}

QCoro::Task<int> CorvenaCli::run(QStringList arguments) {
    if (arguments.isEmpty())
        co_return usageError(QStringLiteral("a command is needed"));
    // Takes the name off the list, so each command sees only what follows it: for "settings get
    // voice-source" the settings command receives "get" at index 0 and "voice-source" at index 1.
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
    // The class name is needed here: the local variable command hides the static function of the
    // same name.
    const CommandRow* row = CorvenaCli::command(command);
    // A row without a function, as serve has, is answered like an unknown name; calling the empty
    // function would throw.
    if (!row || !row->run)
        co_return usageError(QStringLiteral("unknown command %1").arg(command));
    // `corvena COMMAND --help` answers before the command runs, unless an argument before it
    // is already wrong: the command then says so as always.
    if (const CommandOptions read = readOptions(*row, arguments);
        read.help && read.errors.isEmpty()) {
        m_out << CommandHelp::page(row->name);
        m_out.flush();
        co_return 0;
    }
    int code = 2;
    // Every failure is reported in one style, "error: {message}", whichever step raised it.
    try {
        // A named local: GCC 12 destroys temporaries inside a co_await expression twice.
        QCoro::Task<int> running = row->run(*this, std::move(arguments));
        code = co_await std::move(running);
    } catch (const std::exception& error) {
        // Reached by exceptions a command does not handle itself. One that is not a std::exception
        // passes through to whoever awaits run().
        code = failure(describeFailure(error));
    }
    co_return code;
}

QCoro::Task<QList<Scene>> CorvenaCli::planFor(QString brief, bool sample, QString language) {
    VideoMaker::Plan plan = co_await m_maker.plan(std::move(brief), sample, std::move(language));
    // Told on the error stream, so the JSON on standard output stays parseable when the sample
    // plan is used.
    if (plan.sample)
        m_progress.print(QStringLiteral("The agent gave no plan; using the sample plan."));
    // A member of a local is not moved implicitly by co_return, so without std::move the whole
    // scene list would be copied.
    co_return std::move(plan.scenes);
}

QCoro::Task<int> CorvenaCli::plan(QStringList arguments) {
    const Options options = parseOptions(QStringLiteral("plan"), arguments);
    if (!options.errors.isEmpty())
        co_return usageError(options.errors.last());
    // A brief has to be one argument: plan How tides work, without quotes, arrives as three
    // positionals and is refused, as is a missing brief.
    if (options.positional.size() != 1)
        co_return usageError(QStringLiteral("plan takes one brief"));
    QList<Scene> scenes;
    try {
        scenes = co_await planFor(options.positional.first(), options.sample, options.language);
    } catch (const std::exception& error) {
        co_return failure(describeFailure(error));
    }
    // Written only after the plan has succeeded, so a failed command leaves standard output empty.
    m_out << scenesJson(scenes) << "\n";
    m_out.flush();
    co_return 0;
}

QCoro::Task<std::optional<QString>> CorvenaCli::musicProblem(Options options) {
    co_return co_await m_maker.musicProblem(options.music);
}

// The parameters are taken by value because this is a coroutine: they are kept in its frame and
// stay valid while it is suspended, whereas a reference to a caller's temporary could dangle.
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
        // Held back instead of handled here, so that the progress line is ended first on both
        // paths. Rethrowing then lets the caller print its error after that line.
        error = std::current_exception();
    }
    m_progress.end();
    if (error)
        std::rethrow_exception(error);
    // made holds a value from here on, since a failed render has left through the rethrow.
    for (const QString& warning : made->warnings)
        m_err << "warning: " << warning << "\n";
    m_err.flush();
    co_return made->toJson();
}

QCoro::Task<int> CorvenaCli::render(QStringList arguments) {
    const Options options = parseOptions(QStringLiteral("render"), arguments);
    if (!options.errors.isEmpty())
        co_return usageError(options.errors.last());
    if (!options.from.isEmpty())
        co_return usageError(QStringLiteral("--from belongs to make"));
    if (options.positional.size() != 1 || options.output.isEmpty())
        co_return usageError(QStringLiteral("render takes REQUEST.json and -o OUT.mp4"));
    // The request file counts as an input, so naming it as the output is refused instead of
    // overwriting it. Captions left unset mean none for render, so no caption paths are checked.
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
    // Only DecodeError is caught here; any other std::exception from the reading is reported by
    // run() in the same style.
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
    // Dumped without an indent, so the report is a single line, as the lines of a batch are.
    m_out << json::toQString(printed.dump()) << "\n";
    m_out.flush();
    co_return 0;
}

QCoro::Task<int> CorvenaCli::make(QStringList arguments) {
    Options options = parseOptions(QStringLiteral("make"), arguments);
    if (!options.errors.isEmpty())
        co_return usageError(options.errors.last());
    // make writes both caption files unless told otherwise.
    if (!options.captions)
        options.captions = QStringList{QStringLiteral("srt"), QStringLiteral("vtt")};
    // Comes after the caption default, so a batch writes srt and vtt as well. Here -o names a
    // folder, which is why the outputProblem check below is not reached: makeBatch checks each
    // video's path by itself.
    if (!options.from.isEmpty()) {
        if (!options.positional.isEmpty() || options.output.isEmpty())
            co_return usageError(
                QStringLiteral("make --from BRIEFS.txt takes -o DIR and no BRIEF"));
        const int code = co_await makeBatch(options);
        co_return code;
    }
    // Without a brief, --sample renders the sample plan straight away.
    const bool sampleOnly = options.positional.isEmpty() && options.sample;
    // Two or more briefs are refused even with --sample, because sampleOnly needs the list to be
    // empty.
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
        // The sample plan is the starting value and is kept only for sampleOnly; with a brief,
        // planFor replaces it or throws.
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
    // Nothing is caught in this method: a failure while listing reaches run(), which prints the
    // error line and returns 1.
    const VoiceListing listing = co_await VoiceListing::of(m_services.voice);
    m_out << json::toQString(listing.toJson().dump(2)) << "\n";
    m_out.flush();
    co_return 0;
}

} // namespace corvena
