/*
 * Defines the options of the command line as one table, and reads a command's arguments by it.
 * Each row joins the help's wording with an `apply` function that checks the value and writes one
 * field of CommandOptions. readOptions() finds the row for an argument, hands it the value and
 * collects the message that comes back; on a message the field keeps what it had. The help is laid
 * out from the same rows, so a changed row changes both what is accepted and what is shown. Checks
 * here look at one option at a time, not at combinations.
 */
#include "command_options.h"

#include "captions/caption_writer.h"
#include "paint/frame_format.h"

#include <QHostAddress>

#include <algorithm>
#include <limits>

namespace corvena {

namespace {

using Value = std::optional<QString>;
using Problem = std::optional<QString>;

// The rows copy these lists when optionRows() is first called, so that call must not come from
// another file's static initialiser, which may run before they are built.
const QStringList planCommands{QStringLiteral("plan"), QStringLiteral("make")};
const QStringList renderOnly{QStringLiteral("render")};
const QStringList makeOnly{QStringLiteral("make")};
const QStringList renderCommands{QStringLiteral("render"), QStringLiteral("make")};
const QStringList serveCommand{QStringLiteral("serve")};

// An option whose value is any text.
OptionRow::Apply text(QString CommandOptions::*field, QString missing) {
    // The lambda is kept in the static table, so it holds its own copies of the member pointer and
    // the message. Only a missing value is refused: an empty argument is stored as it is.
    return [field, missing](CommandOptions& options, const Value& value) -> Problem {
        if (!value)
            return missing;
        options.*field = *value;
        return std::nullopt;
    };
}

// A flag.
OptionRow::Apply flag(bool CommandOptions::*field) {
    // The value is ignored, as readOptions() takes none for a row without a value name. Repeating
    // the flag changes nothing.
    return [field](CommandOptions& options, const Value&) -> Problem {
        options.*field = true;
        return std::nullopt;
    };
}

OptionRow::Apply number(std::optional<int> CommandOptions::*field, int lowest, int highest,
                        QString problem) {
    // Both bounds are accepted, so --port may be 0 and 65535. The field stays an empty optional
    // until a valid number arrives, which keeps "not given" apart from a given 0.
    return [=](CommandOptions& options, const Value& value) -> Problem {
        const std::optional<int> parsed =
            value ? wholeNumber(*value, lowest, highest) : std::nullopt;
        if (!parsed)
            return problem;
        options.*field = parsed;
        return std::nullopt;
    };
}

// The accepted names come from VideoOptions::runtimes(), but the message spells them out, so the
// two must be changed together.
Problem runtime(CommandOptions& options, const Value& value) {
    if (!value || !VideoOptions::runtimes().contains(*value))
        return QStringLiteral("--runtime takes ffmpeg, remotion or native");
    options.runtime = *value;
    return std::nullopt;
}

// With the largest int as the upper bound, the range test only refuses numbers below 1; 2147483648
// already fails in the conversion.
Problem jobs(CommandOptions& options, const Value& value) {
    const std::optional<int> parsed =
        value ? wholeNumber(*value, 1, std::numeric_limits<int>::max()) : std::nullopt;
    if (!parsed)
        return QStringLiteral("--jobs takes a whole number of 1 or more");
    options.jobs = *parsed;
    return std::nullopt;
}

// "none" is handled before the format parser and stores an empty list, an explicit choice of no
// caption files rather than an untouched field.
Problem captions(CommandOptions& options, const Value& value) {
    if (value && *value == QLatin1String("none")) {
        options.captions = QStringList();
        return std::nullopt;
    }
    const auto formats = value ? CaptionWriter::formats(*value) : std::nullopt;
    if (!formats)
        return QStringLiteral("--captions takes srt, vtt, srt,vtt or none");
    options.captions = *formats;
    return std::nullopt;
}

// The lookup serves only as a check; the text is stored, not the format it finds.
Problem format(CommandOptions& options, const Value& value) {
    if (!value || !FrameFormat::named(*value))
        return QStringLiteral("--format takes 16:9, 9:16 or 1:1");
    options.format = *value;
    return std::nullopt;
}

// Only the spelling is checked. Whether --burn-captions is given cannot be settled here, since it
// may come later among the arguments.
Problem captionStyle(CommandOptions& options, const Value& value) {
    if (!value || !RenderOptions::captionStyles().contains(*value))
        return QStringLiteral("--caption-style takes plain or words");
    options.captionStyle = *value;
    return std::nullopt;
}

Problem motion(CommandOptions& options, const Value& value) {
    if (!value || (*value != QLatin1String("on") && *value != QLatin1String("off")))
        return QStringLiteral("--motion takes on or off");
    options.motion = *value == QLatin1String("on");
    return std::nullopt;
}

Problem musicLevel(CommandOptions& options, const Value& value) {
    bool number = false;
    const double level = value ? value->toDouble(&number) : 0;
    if (!number || !(level >= MusicBed::minimumLevel && level <= MusicBed::maximumLevel))
        return QStringLiteral("--music-level takes decibels from -40 to 0");
    options.musicLevel = level;
    return std::nullopt;
}

Problem listen(CommandOptions& options, const Value& value) {
    const QString given = value.value_or(QString());
    const QString address =
        given == QLatin1String("localhost") ? QStringLiteral("127.0.0.1") : given;
    // QHostAddress parses literal addresses and looks up no names, which is why localhost is
    // replaced first and other host names are refused. A missing value has become a null string,
    // no address either, and gets the same message.
    if (QHostAddress(address).isNull())
        return QStringLiteral("--listen takes an IP address, such as 0.0.0.0");
    options.listen = address;
    return std::nullopt;
}

// The comparison is strict, so of names of equal length the first in the row wins.
QString longest(const QStringList& names) {
    QString name;
    for (const QString& candidate : names) {
        if (candidate.size() > name.size())
            name = candidate;
    }
    return name;
}

} // namespace

QString OptionRow::synopsis() const {
    const QString name = longest(names);
    return QLatin1Char('[') + (takesValue() ? name + QLatin1Char(' ') + value : name) +
           QLatin1Char(']');
}

QString OptionRow::title() const {
    const QString shown = names.join(QStringLiteral(", "));
    return takesValue() ? shown + QLatin1Char(' ') + value : shown;
}

const QList<OptionRow>& optionRows() {
    // Built on the first call and kept for the whole run, so references to rows stay valid. Fields
    // are given by position in the order OptionRow declares them, and those left off the end take
    // their defaults. An empty value name makes a flag, and an empty help text keeps the option
    // out of the options section. Row order is the order of the help. No name may stand in two
    // rows for the same command, as the reader uses the first match.
    static const QList<OptionRow> rows{
        {{QStringLiteral("--sample")},
         {},
         planCommands,
         QStringLiteral("uses the built-in sample plan when the agent cannot be reached or gives "
                        "no usable plan"),
         flag(&CommandOptions::sample),
         renderOnly},
        {{QStringLiteral("--language")},
         QStringLiteral("LANG"),
         planCommands,
         QStringLiteral("the plan is written in LANG (ja, German, ...), else in the brief's "
                        "language"),
         text(&CommandOptions::language, QStringLiteral("--language needs a language, such as ja")),
         renderOnly},
        {{QStringLiteral("-o"), QStringLiteral("--output")},
         QStringLiteral("OUT.mp4"),
         renderCommands,
         {},
         text(&CommandOptions::output, QStringLiteral("-o needs a file name"))},
        {{QStringLiteral("--runtime")},
         QStringLiteral("ffmpeg|remotion|native"),
         renderCommands,
         QStringLiteral("defaults to native"),
         runtime},
        {{QStringLiteral("--voice")},
         QStringLiteral("NAME"),
         renderCommands,
         {},
         text(&CommandOptions::voice, QStringLiteral("--voice needs a name"))},
        // render reads it only to say where it belongs.
        {{QStringLiteral("--from")},
         QStringLiteral("BRIEFS.txt"),
         makeOnly,
         {},
         text(&CommandOptions::from, QStringLiteral("--from needs a file of briefs")),
         renderOnly},
        {{QStringLiteral("--jobs")},
         QStringLiteral("N"),
         renderCommands,
         QStringLiteral("(ffmpeg) narrates and encodes N scenes at a time (default: the cores, at "
                        "most one per 700 MB of available memory and 7, so a render stays under "
                        "6 GB)"),
         jobs},
        {{QStringLiteral("--captions")},
         QStringLiteral("srt,vtt|none"),
         renderCommands,
         QStringLiteral("writes OUT.srt and/or OUT.vtt from the narration (make: both unless "
                        "none)"),
         captions},
        {{QStringLiteral("--format")},
         QStringLiteral("16:9|9:16|1:1"),
         renderCommands,
         QStringLiteral("needs --runtime native or ffmpeg"),
         format},
        {{QStringLiteral("--burn-captions")},
         {},
         renderCommands,
         QStringLiteral("captions drawn into the frames; needs --runtime native or ffmpeg"),
         flag(&CommandOptions::burnCaptions)},
        {{QStringLiteral("--caption-style")},
         QStringLiteral("plain|words"),
         renderCommands,
         QStringLiteral("burned captions: words draws the word being said in the scene's "
                        "accent; needs --burn-captions"),
         captionStyle},
        {{QStringLiteral("--keep-work")},
         {},
         renderCommands,
         QStringLiteral("keeps the work files (clips, narration) in the render folder, also "
                        "when the render fails"),
         flag(&CommandOptions::keepWork)},
        {{QStringLiteral("--motion")},
         QStringLiteral("on|off"),
         renderCommands,
         QStringLiteral("(native) charts build, numbers count up and photos drift (default on); "
                        "off: each scene a still card once its texts have faded in"),
         motion},
        {{QStringLiteral("--music")},
         QStringLiteral("FILE"),
         renderCommands,
         QStringLiteral("lays an audio file under the narration: looped or cut to the video, "
                        "faded, ducked while the voice speaks"),
         text(&CommandOptions::music, QStringLiteral("--music needs an audio file"))},
        {{QStringLiteral("--music-level")},
         QStringLiteral("DB"),
         renderCommands,
         QStringLiteral("the music's level, DB under the voice (default -18, from -40 to 0)"),
         musicLevel},
        {{QStringLiteral("--port")},
         QStringLiteral("N"),
         serveCommand,
         {},
         number(&CommandOptions::port, 0, 65535,
                QStringLiteral("--port takes a port number from 0 to 65535"))},
        {{QStringLiteral("--listen")}, QStringLiteral("ADDRESS"), serveCommand, {}, listen},
        {{QStringLiteral("--concurrency")},
         QStringLiteral("N"),
         serveCommand,
         {},
         number(&CommandOptions::concurrency, 1, 16,
                QStringLiteral("--concurrency takes a whole number from 1 to 16"))},
        {{QStringLiteral("--database")},
         QStringLiteral("ADDRESS"),
         serveCommand,
         {},
         text(&CommandOptions::database,
              QStringLiteral("--database takes a postgresql:// address or a SQLite file"))},
        {{QStringLiteral("--results")},
         QStringLiteral("DIR"),
         serveCommand,
         {},
         text(&CommandOptions::results, QStringLiteral("--results takes a folder"))},
        {{QStringLiteral("--print-token")},
         {},
         serveCommand,
         {},
         flag(&CommandOptions::printToken)},
        // Every command has a page of help (`corvena make --help`).
        {{QStringLiteral("-h"), QStringLiteral("--help")},
         {},
         {},
         {},
         flag(&CommandOptions::help),
         {},
         false,
         true},
    };
    return rows;
}

std::optional<int> wholeNumber(const QString& text, int lowest, int highest) {
    bool number = false;
    const int parsed = text.toInt(&number);
    // toInt() returns 0 on failure, which is within range for --port, so the flag has to be tested
    // as well: "abc", "1.5" and numbers too large for an int all end here.
    if (!number || parsed < lowest || parsed > highest)
        return std::nullopt;
    return parsed;
}

CommandOptions readOptions(const CommandRow& command, const QStringList& arguments) {
    CommandOptions options;
    const QList<OptionRow>& rows = optionRows();
    // Errors found before --help are kept beside the flag, so both can be set at once.
    for (qsizetype i = 0; i < arguments.size() && !options.help; ++i) {
        const QString& argument = arguments[i];
        // An option of another command is not found, so `plan --output x` reports --output as
        // unknown. Its value is not skipped, since no row says it takes one: x is read next as an
        // argument of its own.
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const OptionRow& candidate) {
            return candidate.isFor(command.name) && candidate.names.contains(argument);
        });
        if (row != rows.end()) {
            Value value;
            // The next argument is taken even if it looks like an option: that lets `--music-level
            // -12` work, and makes `--voice --help` set a voice named --help. At the end of the
            // arguments the value stays none, and `apply` words the error.
            if (row->takesValue() && i + 1 < arguments.size())
                value = arguments[++i];
            // A repeated option overwrites the earlier value; if the repeat is invalid, the
            // earlier value stays and the error is added.
            if (const Problem problem = row->apply(options, value))
                options.errors << *problem;
        } else if (!command.takesPositional ||
                   (argument.startsWith(QLatin1Char('-')) && argument.size() > 1)) {
            options.errors << QStringLiteral("unknown option %1").arg(argument);
        } else {
            // A lone "-" also lands here, being too short to count as an option.
            options.positional << argument;
        }
    }
    return options;
}

} // namespace corvena
