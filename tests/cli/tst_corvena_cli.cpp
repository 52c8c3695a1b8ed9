// Runs the built corvena command line as a process, against isolated preferences and a test
// model server.
#include "json/json_fields.h"
#include "platform/ini_preferences.h"
#include "platform/platform_profile.h"
#include "platform/secret_box.h"
#include "support/caption_files.h"
#include "support/child_processes.h"
#include "support/isolated_environment.h"
#include "support/ollama_fixtures.h"
#include "support/wait_for.h"
#include "tools/system_command_runner.h"
#include "voice/voice_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSize>
#include <QStandardPaths>
#include <QTest>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace corvena;
using test::childrenOf;

namespace {

// `corvena settings set voice-key elevenlabs` on a pseudo-terminal, as typed at a shell.
struct KeyPrompt {
    // Declared before child on purpose: members are initialised in order, and child's initialiser
    // makes forkpty write the terminal's descriptor here. The other way round, the -1 would
    // overwrite that descriptor. If forkpty fails, it stays -1.
    int terminal = -1;
    // forkpty returns twice: 0 in the new process, the new process's id in the test, -1 when it
    // fails. The new process gets the pseudo-terminal as its controlling terminal and as standard
    // input, output and error, which is why a Ctrl-C byte written to terminal can reach it as a
    // signal.
    pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    QByteArray shown; // everything the terminal showed

    // Both processes run this body after the fork. The child turns into the command line; the test
    // goes on with an object whose terminal is the other end of what the command reads and writes.
    // The object does not collect the child, so a test calls waitpid on child itself.
    KeyPrompt() {
        // When execl succeeds it does not return. If it fails, _exit leaves at once with 127,
        // without running the exit handlers or flushing the buffers that the child copied from the
        // test process.
        if (child == 0) {
            ::execl(CORVENA_CLI, CORVENA_CLI, "settings", "set", "voice-key", "elevenlabs",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    // Closes the test's end of the terminal only. A failed fork left -1 there, which is skipped.
    ~KeyPrompt() {
        if (terminal >= 0)
            ::close(terminal);
    }
    // A copy would hold the same descriptor, and both destructors would close it.
    KeyPrompt(const KeyPrompt&) = delete;
    KeyPrompt& operator=(const KeyPrompt&) = delete;

    // False once the terminal shows nothing more within 10 seconds.
    bool readSome() {
        // Waits up to 10,000 ms for output. poll gives 0 on a time-out and -1 on an error, and
        // both end the caller's loop.
        pollfd ready{terminal, POLLIN, 0};
        if (::poll(&ready, 1, 10000) <= 0)
            return false;
        char buffer[256];
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        // On Linux, reading this end after the command has closed its own fails with an error
        // rather than giving 0. Covering both is what lets a loop over readSome end when the
        // command exits.
        if (got <= 0)
            return false;
        // Appends exactly the bytes read, as the buffer has no terminating zero. Output can arrive
        // in pieces of any size, so callers search the whole of shown and not the latest piece.
        shown.append(buffer, got);
        return true;
    }
    // Reads until the prompt's text has appeared. The text is looked for before each read, so a
    // question already received costs no wait, and one split over two reads is still found. The
    // last check tells the two ends of the loop apart: true when the question came, false when the
    // terminal fell silent or closed.
    bool waitForQuestion() {
        while (!shown.contains("Key for elevenlabs: ") && readSome()) {
        }
        return shown.contains("Key for elevenlabs: ");
    }
};

} // namespace

// Each test drives the real executable and judges it by exit code, the two output streams and the
// files it leaves. Finished runs go through corvena(), runs with piped input through
// corvenaWithInput(), runs that must be watched or signalled through start(), and the key prompt
// through KeyPrompt. init() gives every test and every data row its own folders and server, so
// nothing stored by one is seen by the next.
class TestCorvenaCli : public QObject {
    Q_OBJECT

private:
    // Made anew by init(). Its root holds the files a test writes; its config, data and temporary
    // folders are where tests look for what the command stored.
    std::unique_ptr<test::IsolatedEnvironment> m_env;
    // Plays the planning agent by default, since init() points OLLAMA_HOST at it. Some tests also
    // let it serve photos or the ElevenLabs API, and its list of requests shows whether the
    // command asked for anything.
    std::unique_ptr<test::TestHttpServer> m_server;
    SystemCommandRunner m_runner;
    // Taken when the test object is made, before any test changes PATH, so cleanup() can put it
    // back and a test can add a folder in front of it.
    const QByteArray m_path = qgetenv("PATH");

    // Runs the command to its end and gives its exit code and both streams. Tests prepare its
    // surroundings with qputenv in this process, so they count on the command inheriting this
    // process's environment.
    CommandResult corvena(const QStringList& arguments) {
        // Renders share the machine with the rest of the suite: the runner's own time-out rules.
        return test::waitFor(m_runner.run(QStringLiteral(CORVENA_CLI), arguments),
                             std::chrono::seconds(190));
    }

    // Writes a file under the test's root, replacing one of the same name, and gives its full
    // path. A failure aborts the whole run. A name may contain a folder, as in shims/ffmpeg, but
    // that folder must exist already.
    QString writeFile(const QString& name, const QByteArray& content) {
        const QString path = m_env->root() + QLatin1Char('/') + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) < 0)
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // What ffprobe says about the streams and the length of a video.
    Json probe(const QString& path) {
        // Frame count, rates and durations are asked for along with the codecs, so comparing two
        // results whole also finds a lost frame or a shifted length. The answer holds a "streams"
        // array and a "format" object.
        const CommandResult probed = test::waitFor(m_runner.run(
            QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
             QStringLiteral(
                 "stream=codec_type,codec_name,profile,width,height,pix_fmt,r_frame_rate,"
                 "sample_rate,channels,nb_frames,duration:format=duration"),
             QStringLiteral("-of"), QStringLiteral("json"), path}));
        return Json::parse(probed.stdoutText.toStdString());
    }

    // The error stream from the "error: " line on.
    static QString errorOf(const CommandResult& result) {
        // Drops the progress lines written before the error. With no "error: " in the text,
        // indexOf gives -1 and mid then returns the whole text, so a failed comparison shows
        // everything the command wrote.
        return result.stderrText.mid(result.stderrText.indexOf(QStringLiteral("error: ")));
    }

    // A file that cannot be opened reads as empty text, so the missing file shows up in the
    // caller's check of the contents.
    QString readText(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Asks for the first video stream alone, printed as bare values: a square video gives
    // "1080,1080", which splits into the two sides. If ffprobe prints nothing, value() supplies
    // empty texts and the size is 0 by 0, which matches no expected size.
    QSize videoSize(const QString& path) {
        const CommandResult probe = test::waitFor(m_runner.run(
            QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                        "stream=width,height", "-of", "csv=p=0", path}));
        const QStringList sides = probe.stdoutText.trimmed().split(QLatin1Char(','));
        return QSize(sides.value(0).toInt(), sides.value(1).toInt());
    }

    // The folder the command renders in, worked out from this process's environment at the time of
    // the call. It must therefore be called while the test's environment is in place, and not from
    // a _data function, which runs before init().
    QString renderDir() const {
        return PlatformProfile::host().mediaFolderPath(QProcessEnvironment::systemEnvironment()) +
               QStringLiteral("/render");
    }

    // Opening with WriteOnly alone empties an existing file, so a second call with the same name
    // replaces the first request.
    QString writeRequest(const QString& name, const QByteArray& json) {
        const QString path = m_env->root() + QLatin1Char('/') + name;
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(json);
        return path;
    }

    // The corvena process itself, for what a finished run cannot show.
    std::unique_ptr<QProcess> start(const QStringList& arguments) {
        auto process = std::make_unique<QProcess>();
        process->setProgram(QStringLiteral(CORVENA_CLI));
        process->setArguments(arguments);
        // Gives no sign that the render has got anywhere, so callers wait for an effect they can
        // see, such as a progress line or a file. Should a check fail and the test return early,
        // QProcess's destructor kills a process that is still running.
        process->start();
        return process;
    }

    // Measures the file itself, as a counterpart to the length the command prints.
    static double probedSeconds(SystemCommandRunner& runner, const QString& path) {
        return test::waitFor(mediaDurationSeconds(runner, path));
    }

    // The command line with the given standard input (a pipe, not a terminal).
    static CommandResult corvenaWithInput(const QStringList& arguments, const QByteArray& input) {
        // For input that must arrive through a pipe, which the command treats differently from a
        // terminal: see KeyPrompt for the latter.
        QProcess process;
        process.start(QStringLiteral(CORVENA_CLI), arguments);
        // A command that could not be started gives -1, which no test expects as an exit code.
        if (!process.waitForStarted())
            return {-1, {}, {}};
        process.write(input);
        // Closes the pipe once the input has been written, so the command sees the end of its
        // input. With empty input this is all it sees.
        process.closeWriteChannel();
        process.waitForFinished(30000);
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    // The key file lies under the data folder, while the settings with the protected keys lie in
    // an ini file under the config folder. Tests delete, damage or open up this one file and leave
    // the settings as they are.
    QString keyFile() const {
        return m_env->dataHome() + QStringLiteral("/Corvena/Corvena Studio/secret.key");
    }

private Q_SLOTS:
    // Qt Test calls this before every test function, and for a function with data before every
    // row. The server has to exist before OLLAMA_HOST is set, because its address is known only
    // then.
    void init() {
        m_env = std::make_unique<test::IsolatedEnvironment>();
        m_server = std::make_unique<test::TestHttpServer>();
        qputenv("OLLAMA_HOST", m_server->baseUrl().toString().toUtf8());
    }
    // Runs after every test and row, also when a check failed and the test returned early. That
    // makes it the place to undo changes to the environment that would otherwise reach the next
    // test.
    void cleanup() {
        qunsetenv("OLLAMA_HOST");
        qputenv("PATH", m_path); // a test may have put shims in front
        m_server.reset();
        m_env.reset();
    }

    // The contract for scripts: 0 for done, 2 for a command line that makes no sense. None of the
    // files named here is set up by the test, so the 2 also shows that arguments are judged before
    // any file is opened; a request that cannot be used gives 1 instead.
    void usageAndExitCodes() {
        const CommandResult help = corvena({QStringLiteral("--help")});
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.stdoutText.contains(QStringLiteral("corvena COMMAND")));
        QCOMPARE(corvena({}).exitCode, 2);
        QCOMPARE(corvena({QStringLiteral("paint")}).exitCode, 2);
        QCOMPARE(corvena({QStringLiteral("render"), QStringLiteral("r.json")}).exitCode,
                 2); // no -o
        QCOMPARE(corvena({QStringLiteral("make"), QStringLiteral("-o"), QStringLiteral("x.mp4")})
                     .exitCode,
                 2); // no brief
        // Zero jobs could render nothing, so the smallest accepted number is 1.
        QCOMPARE(corvena({"render", "r.json", "-o", "x.mp4", "--jobs", "0"}).exitCode, 2);
        // --from already supplies the briefs, one per line, so a brief on the command line beside
        // it is refused.
        QCOMPARE(corvena({"make", "--from", "b.txt", "brief", "-o", "dir"}).exitCode, 2);
        QCOMPARE(corvena({QStringLiteral("make"), QStringLiteral("b"), QStringLiteral("-o"),
                          QStringLiteral("x.mp4"), QStringLiteral("--runtime"),
                          QStringLiteral("blender")})
                     .exitCode,
                 2);
    }

    // The message of each usage error, then the help; the last error of the options is told,
    // the first of serve's.
    void usageErrorsSayWhatIsWrong_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("usage");
        // Only the opening of the help is compared, so these two texts decide whether the main
        // page or serve's own page follows the message.
        const QString main = QStringLiteral("usage: corvena COMMAND ...\n");
        const QString serve = QStringLiteral("usage: corvena serve [--port N]");
        QTest::newRow("no command") << QStringList{} << "a command is needed" << main;
        QTest::newRow("unknown command") << QStringList{"paint"} << "unknown command paint" << main;
        // -o is an option of render and make, yet for plan it is as unknown as a misspelt one.
        QTest::newRow("an option of another command")
            << QStringList{"plan", "-o", "x", "b"} << "unknown option -o" << main;
        QTest::newRow("two briefs")
            << QStringList{"plan", "a", "b"} << "plan takes one brief" << main;
        QTest::newRow("no language") << QStringList{"plan", "--language"}
                                     << "--language needs a language, such as ja" << main;
        // Two things are wrong, the 0 and the unknown runtime. The later one is told, so the order
        // of the arguments matters in this row.
        QTest::newRow("the last error")
            << QStringList{"render", "r.json", "-o", "x.mp4", "--jobs", "0", "--runtime", "blender"}
            << "--runtime takes ffmpeg, remotion or native" << main;
        // The word after --runtime is taken as its value even when it begins with dashes. The
        // complaint is therefore about the runtime, not about a missing value.
        QTest::newRow("a value that looks like an option")
            << QStringList{"make", "b", "-o", "x.mp4", "--runtime", "--sample"}
            << "--runtime takes ffmpeg, remotion or native" << main;
        // --sample comes after the bad --jobs. As the last error is the one told, a complaint
        // about --sample would have replaced this message, so the row shows that render accepts
        // the option without one.
        QTest::newRow("render reads --sample")
            << QStringList{"render", "r.json", "-o", "x.mp4", "--jobs", "0", "--sample"}
            << "--jobs takes a whole number of 1 or more" << main;
        QTest::newRow("a format of the composer")
            << QStringList{"render",    "r.json",   "-o",       "x.mp4",
                           "--runtime", "remotion", "--format", "9:16"}
            << "--format needs --runtime native or ffmpeg" << main;
        // --from is known but belongs to another command, so the message names that command
        // instead of calling the option unknown.
        QTest::newRow("--from of render")
            << QStringList{"render", "r.json", "--from", "b.txt", "-o", "x.mp4"}
            << "--from belongs to make" << main;
        QTest::newRow("motion neither on nor off")
            << QStringList{"render", "r.json", "-o", "x.mp4", "--motion", "slow"}
            << "--motion takes on or off" << main;
        QTest::newRow("no caption list")
            << QStringList{"render", "r.json", "-o", "x.mp4", "--captions"}
            << "--captions takes srt, vtt, srt,vtt or none" << main;
        // The level is relative to the voice, so 0 is as loud as the voice and 6 would be above
        // it.
        QTest::newRow("music over the voice")
            << QStringList{"render", "r.json", "-o", "x.mp4", "--music-level", "6"}
            << "--music-level takes decibels from -40 to 0" << main;
        QTest::newRow("a batch and a brief")
            << QStringList{"make", "--from", "b.txt", "brief", "-o", "dir"}
            << "make --from BRIEFS.txt takes -o DIR and no BRIEF" << main;
        QTest::newRow("make without a brief")
            << QStringList{"make", "-o", "x.mp4"} << "make takes BRIEF (or --sample) and -o OUT.mp4"
            << main;
        QTest::newRow("voices with an argument")
            << QStringList{"voices", "x"} << "voices takes no arguments" << main;
        QTest::newRow("an unknown setting")
            << QStringList{"settings", "get", "colour"} << "unknown settings command" << main;
        QTest::newRow("a setting with one argument too many")
            << QStringList{"settings", "set", "voice-source", "system", "extra"}
            << "unknown settings command" << main;
        // As a stored setting the port must be 1 or more. The --port option of serve also takes 0,
        // as the range in the message for it shows.
        QTest::newRow("port 0 as a setting")
            << QStringList{"settings", "set", "serve-port", "0"}
            << "serve-port takes a port number from 1 to 65535" << main;
        // One above the largest allowed value, so the row fails if the limit moves.
        QTest::newRow("17 at a time")
            << QStringList{"settings", "set", "serve-concurrency", "17"}
            << "serve-concurrency takes a whole number from 1 to 16" << main;
        QTest::newRow("serve's port") << QStringList{"serve", "--port", "x"}
                                      << "--port takes a port number from 0 to 65535" << serve;
        // A lone dash has a meaning for settings, where it stands for standard input. For serve it
        // is just an unknown option.
        QTest::newRow("serve takes no argument")
            << QStringList{"serve", "-"} << "unknown option -" << serve;
        // Both --bogus and the 0 are wrong, and here the earlier one is told. This is the reverse
        // of the "last error" row above, so the two parsers must not be made alike without
        // changing these rows.
        QTest::newRow("serve's first error")
            << QStringList{"serve", "--bogus", "--concurrency", "0"} << "unknown option --bogus"
            << serve;
        // The word after --listen is --help, which is no IP address. The error wins and the
        // command ends with 2 rather than showing the help.
        QTest::newRow("an error before serve's help")
            << QStringList{"serve", "--listen", "--help"}
            << "--listen takes an IP address, such as 0.0.0.0" << serve;
    }
    // Splits the error stream at its first line break: the first line must be the whole message,
    // exactly, and what follows must begin with the expected usage text.
    void usageErrorsSayWhatIsWrong() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QFETCH(QString, usage);
        const CommandResult result = corvena(arguments);
        QCOMPARE(result.exitCode, 2);
        QCOMPARE(result.stderrText.section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("corvena: ") + message);
        QVERIFY2(result.stderrText.section(QLatin1Char('\n'), 1).startsWith(usage),
                 qPrintable(result.stderrText));
        // The help that follows an error goes to the error stream. Standard output stays empty, so
        // a script that reads results from it gets nothing it could mistake for one.
        QCOMPARE(result.stdoutText, QString());
    }

    // The help offers each command's options; serve's own page, its two forms.
    void theHelpOffersEveryOption() {
        // Compares pieces of the page with their spacing and line breaks. A change to the column
        // widths or the wrapping of the help fails here even when the words stay the same, and a
        // piece that ends in a line break also shows that nothing more stands on that line.
        const QString help = corvena({QStringLiteral("--help")}).stdoutText;
        for (const char* offered :
             {"  plan BRIEF [--sample] [--language LANG]\n",
              "  render REQUEST.json -o OUT.mp4 [--runtime ffmpeg|remotion|native] [--voice NAME]",
              "[--music-level DB]\n      render a render request",
              "  make --from BRIEFS.txt -o DIR [--sample]",
              "  settings set voice-key SOURCE [-] | image-key SOURCE [-]\n",
              "  settings set serve-port N | serve-concurrency N\n",
              "  serve [--port N] [--listen ADDRESS] [--concurrency N] [--database ADDRESS] "
              "[--results DIR]\n  serve --print-token\n",
              "  --music-level DB        the music's level, DB under the voice (default -18, from "
              "-40 "
              "to 0)\n",
              "mastered to -14 LUFS, peaks under -1 dBTP.\nExit codes: 0 done, 1 failed, 2 "
              "usage.\n"})
            QVERIFY2(help.contains(QLatin1String(offered)), offered);
        // The help is all that is done: what follows it is not read.
        const CommandResult serve = corvena({"serve", "--help", "--bogus"});
        // The exit code is 0 although --bogus is no option of serve, because it comes after
        // --help. In aWrongArgumentBeforeTheHelpIsTold the order is turned round and the result is
        // 2.
        QCOMPARE(serve.exitCode, 0);
        QVERIFY2(serve.stdoutText.startsWith(
                     QStringLiteral("usage: corvena serve [--port N] [--listen ADDRESS] "
                                    "[--concurrency N] [--database ADDRESS]\n"
                                    "                     [--results DIR]\n"
                                    "       corvena serve --print-token\n\n"
                                    "  the job API on http://127.0.0.1:8788/v1")),
                 qPrintable(serve.stdoutText));
    }

    // Each command's own help is laid out from the same tables: its forms, then only the
    // options it offers.
    void eachCommandHasItsHelp_data() {
        // The first entry of "shown" must open the page; the others may stand anywhere in it.
        // "notShown" lists options of other commands that must not have slipped in.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("notShown");
        // --sample is kept off render's page although the usage rows above show that render
        // accepts it.
        QTest::newRow("render")
            << QStringList{"render", "--help"}
            << QStringList{"usage: corvena render REQUEST.json -o OUT.mp4 "
                           "[--runtime ffmpeg|remotion|native]",
                           "\noptions:\n",
                           "  --format 16:9|9:16|1:1  needs --runtime native or ffmpeg\n"}
            << QStringList{"--sample", "--language", "--from"};
        // make has two forms, one for a single brief and one for a batch, and both must appear in
        // the usage lines. Only the batch form is looked for again further down, with its
        // explanation.
        QTest::newRow("make, both forms named")
            << QStringList{"make", "--help"}
            << QStringList{"usage: corvena make BRIEF -o OUT.mp4",
                           "\n       corvena make --from BRIEFS.txt -o DIR",
                           "\n  corvena make --from BRIEFS.txt -o DIR\n      one video per line",
                           "  --sample  "}
            << QStringList{"--port"};
        QTest::newRow("plan, -h") << QStringList{"plan", "-h"}
                                  << QStringList{"usage: corvena plan BRIEF [--sample] "
                                                 "[--language LANG]\n",
                                                 "  --language LANG  "}
                                  << QStringList{"--runtime", "--music"};
        // settings and voices have no options, so their pages must leave out the heading too, not
        // show it above an empty list.
        QTest::newRow("settings") << QStringList{"settings", "--help"}
                                  << QStringList{"usage: corvena settings get voice-source | "
                                                 "image-source\n",
                                                 "set serve-port N | serve-concurrency N\n"}
                                  << QStringList{"options:"};
        QTest::newRow("voices") << QStringList{"voices", "--help"}
                                << QStringList{"usage: corvena voices\n\n  the voices of"}
                                << QStringList{"options:"};
    }
    void eachCommandHasItsHelp() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, notShown);
        const CommandResult help = corvena(arguments);
        QCOMPARE(help.exitCode, 0);
        // A page that merely contained the usage line, after some other text, would fail this.
        QVERIFY2(help.stdoutText.startsWith(shown.first()), qPrintable(help.stdoutText));
        for (const QString& text : shown)
            QVERIFY2(help.stdoutText.contains(text), qPrintable(text));
        for (const QString& text : notShown)
            QVERIFY2(!help.stdoutText.contains(text), qPrintable(text));
    }
    // Arguments are read from left to right: an unknown option met before --help ends the command
    // with 2, and the help is not given as if nothing were wrong.
    void aWrongArgumentBeforeTheHelpIsTold() {
        const CommandResult help = corvena({"render", "--bogus", "--help"});
        QCOMPARE(help.exitCode, 2);
        QVERIFY2(help.stderrText.startsWith(QStringLiteral("corvena: unknown option --bogus\n")),
                 qPrintable(help.stderrText));
    }

    // Every row must end with exit code 2. The files r.json and m.wav need not exist, because the
    // options are refused first.
    void captionAndFormatOptions_data() {
        QTest::addColumn<QStringList>("arguments");
        // "The composer" is the remotion runtime. --format works with the native and ffmpeg
        // runtimes only, so the pair is refused rather than the format ignored.
        QTest::newRow("a format of the composer") << QStringList{
            "render", "r.json", "-o", "x.mp4", "--runtime", "remotion", "--format", "9:16"};
        QTest::newRow("burned captions of the composer")
            << QStringList{"make", "b", "-o", "x.mp4", "--runtime", "remotion", "--burn-captions"};
        QTest::newRow("an unknown format") << QStringList{
            "render", "r.json", "-o", "x.mp4", "--runtime", "native", "--format", "4:3"};
        // One unknown entry refuses the whole list; srt is not written on its own.
        QTest::newRow("an unknown caption format")
            << QStringList{"render", "r.json", "-o", "x.mp4", "--captions", "srt,ass"};
        QTest::newRow("no caption list")
            << QStringList{"render", "r.json", "-o", "x.mp4", "--captions"};
        QTest::newRow("a music level over the voice") << QStringList{
            "render", "r.json", "-o", "x.mp4", "--music", "m.wav", "--music-level", "6"};
    }
    void captionAndFormatOptions() {
        QFETCH(QStringList, arguments);
        const CommandResult result = corvena(arguments);
        QCOMPARE(result.exitCode, 2);
        // Only the prefix of a usage error is looked for here. The exact words of several of these
        // messages are fixed by usageErrorsSayWhatIsWrong.
        QVERIFY2(result.stderrText.contains(QStringLiteral("corvena: ")),
                 qPrintable(result.stderrText));
    }

    // The command line itself is well formed, so the exit code is 1 and not 2. The file is called
    // .mp3 but holds plain text, which shows that its content is judged and not its name.
    void musicThatIsNoAudioStopsTheRenderBeforeItStarts() {
        const QString notes = m_env->root() + QStringLiteral("/notes.mp3");
        QFile file(notes);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a song\n");
        file.close();
        const QString output = m_env->root() + QStringLiteral("/x.mp4");
        const CommandResult result =
            corvena({"make", "--sample", "-o", output, "--runtime", "native", "--music", notes});
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.stderrText.contains(QStringLiteral("cannot read %1 as audio").arg(notes)),
                 qPrintable(result.stderrText));
        // The music was refused before a video was put in place.
        QVERIFY(!QFileInfo::exists(output));
    }

    void renderWritesTheCaptionsAskedFor() {
        const QString request = m_env->root() + QStringLiteral("/request.json");
        QFile file(request);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The headline carries the characters that could upset a caption file. "-->" is what
        // separates the start and end times of a cue in SRT, so it must come back as text and not
        // be read as a timing line.
        file.write(R"([{"title": "Close", "headline": "A < B & C --> D", "seconds": 1.5}])");
        file.close();
        const QString output = m_env->root() + QStringLiteral("/out.mp4");
        const CommandResult rendered =
            corvena({"render", request, "-o", output, "--captions", "srt"});
        QCOMPARE(rendered.exitCode, 0);
        const QString srt = m_env->root() + QStringLiteral("/out.srt");
        const Json printed = Json::parse(rendered.stdoutText.toStdString());
        // The caption file takes its folder and base name from the video: out.mp4 gives out.srt.
        // The printed list holds exactly the files written, here one.
        QVERIFY(printed["captions"] == Json::array({json::toStd(srt)}));
        QVERIFY(!QFileInfo::exists(m_env->root() + QStringLiteral("/out.vtt")));
        const test::ReadCaptions read = test::readSrt(readText(srt));
        QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
        QCOMPARE(read.cues.size(), 1);
        QCOMPARE(read.cues[0].text, QStringLiteral("A < B & C --> D"));
        // The only scene's cue must begin with the video, at 0 ms.
        QCOMPARE(read.cues[0].startMs, 0);
        // Without --captions, render writes none.
        QFile::remove(srt);
        // The file of the first run had to be removed before this, or it would pass for one
        // written by the second.
        QCOMPARE(corvena({"render", request, "-o", output}).exitCode, 0);
        QVERIFY(!QFileInfo::exists(srt));
    }

    // The answer of the fake agent is a finished scene list, so the whole path from brief to video
    // runs without a model.
    void makeWritesCaptionsAndTheFormat() {
        // make writes both caption files unless told otherwise; the native renderer paints the
        // format asked for, with the captions burned in.
        m_server->answer("/api/chat",
                         test::ollamaChatAnswer(QStringLiteral(
                             R"([{"title": "Hook", "headline": "Bees matter", )"
                             R"("subtitle": "more than you think", "seconds": 1.5}])")));
        const QString output = m_env->root() + QStringLiteral("/square.mp4");
        // --captions is left out so that make's default applies.
        const CommandResult made = corvena({"make", "Why bees matter", "-o", output, "--runtime",
                                            "native", "--format", "1:1", "--burn-captions"});
        QVERIFY2(made.exitCode == 0, qPrintable(made.stderrText));
        // 1:1 gives a frame of 1080 by 1080. The size is read from the file, not from what the
        // command printed.
        QCOMPARE(videoSize(output), QSize(1080, 1080));
        const test::ReadCaptions srt =
            test::readSrt(readText(m_env->root() + QStringLiteral("/square.srt")));
        const test::ReadCaptions vtt =
            test::readWebVtt(readText(m_env->root() + QStringLiteral("/square.vtt")));
        QVERIFY2(srt.error.isEmpty() && vtt.error.isEmpty(), qPrintable(srt.error + vtt.error));
        QCOMPARE(srt.cues.size(), 1);
        QCOMPARE(vtt.cues.size(), 1);
        // The caption is headline and subtitle joined by ". ": "Bees matter" and "more than you
        // think" become "Bees matter. more than you think". The title "Hook" is not part of it.
        QCOMPARE(srt.cues[0].text, QStringLiteral("Bees matter. more than you think"));
        // Both files are written from the same timing, so their cues must end at the same
        // millisecond.
        QCOMPARE(vtt.cues[0].endMs, srt.cues[0].endMs);
    }

    // The agent's answer starts with "Plan: " before the array, as models like to add words. The
    // command has to find the scenes inside the text, and its own output must be pure JSON.
    void planPrintsTheAgentsScenes() {
        m_server->answer(
            "/api/chat",
            test::ollamaChatAnswer(QStringLiteral(
                R"(Plan: [{"title": "Hook", "type": "hero_title", "seconds": 3}, {"headline": "Bye"}])")));
        const CommandResult plan =
            corvena({QStringLiteral("plan"), QStringLiteral("Why bees matter")});
        QCOMPARE(plan.exitCode, 0);
        const Json scenes = Json::parse(plan.stdoutText.toStdString());
        QCOMPARE(scenes.size(), size_t(2));
        // Fixes the full form of a planned scene. The 3 seconds become start 0.0 and end 3.0, an
        // id is made up from the position, and the fields the agent left out are filled in: an
        // accent, an empty headline and an empty subtitle.
        QCOMPARE(QString::fromStdString(scenes[0].dump()),
                 QStringLiteral(
                     R"({"id":"gen_0","type":"hero_title","title":"Hook","start":0.0,"end":3.0,)"
                     R"("accent":4280472558,"headline":"","subtitle":""})"));
        // The chat request holds the system message at index 0 and the user's at index 1, and the
        // brief reaches the agent in the latter.
        QCOMPARE(test::chatMessages(m_server->requests().first())[1]["content"].get<std::string>(),
                 std::string("Brief: Why bees matter"));
    }

    void planWithoutAnAgent() {
        // With the server closed, the address in OLLAMA_HOST leads nowhere, as when the agent is
        // not running.
        m_server->close();
        const CommandResult failed = corvena({QStringLiteral("plan"), QStringLiteral("bees")});
        QCOMPARE(failed.exitCode, 1);
        QVERIFY2(failed.stderrText.startsWith(QStringLiteral("error: ")),
                 qPrintable(failed.stderrText));
        // The server is still closed, so success here shows that --sample needs no agent. The
        // brief is accepted, but the five scenes are the built-in ones, beginning with
        // "world-hook".
        const CommandResult sample =
            corvena({QStringLiteral("plan"), QStringLiteral("--sample"), QStringLiteral("bees")});
        QCOMPARE(sample.exitCode, 0);
        const Json scenes = Json::parse(sample.stdoutText.toStdString());
        QCOMPARE(scenes.size(), size_t(5));
        QCOMPARE(scenes[0]["id"].get<std::string>(), std::string("world-hook"));
    }

    void voicesListsWhatVoiceTakes() {
        const CommandResult listed = corvena({QStringLiteral("voices")});
        QCOMPARE(listed.exitCode, 0);
        const Json voices = Json::parse(listed.stdoutText.toStdString());
        // Nothing has been set in this test's fresh environment, so this is the default source.
        QCOMPARE(voices["source"].get<std::string>(), std::string("system"));
        QVERIFY(!voices["voices"].empty());
        // Each name is one a render's --voice takes, with espeak-ng's language tag.
        bool english = false;
        // rfind with position 0 asks whether the tag begins with "en". Tags such as "en-us" count,
        // while one that merely contains the two letters does not. A voice without a language is
        // allowed, hence the check with contains first.
        for (const Json& voice : voices["voices"]) {
            QVERIFY(!voice["name"].get<std::string>().empty());
            english = english || (voice.contains("language") &&
                                  voice["language"].get<std::string>().rfind("en", 0) == 0);
        }
        QVERIFY(english);
        QCOMPARE(corvena({QStringLiteral("voices"), QStringLiteral("all")}).exitCode, 2);
        // ElevenLabs without a key says so, rather than listing nothing.
        QCOMPARE(corvena({"settings", "set", "voice-source", "elevenlabs"}).exitCode, 0);
        // Exit code 1, because "voices" was asked for correctly and only the stored settings stand
        // in its way.
        const CommandResult keyless = corvena({QStringLiteral("voices")});
        QCOMPARE(keyless.exitCode, 1);
        QVERIFY2(keyless.stderrText.startsWith(QStringLiteral("error: ")),
                 qPrintable(keyless.stderrText));
    }

    // Each call is a process of its own, so every value read back has been through the files on
    // disk.
    void settingsKeepKeysProtected() {
        QCOMPARE(corvena({"settings", "set", "voice-source", "elevenlabs"}).exitCode, 0);
        QCOMPARE(corvena({"settings", "get", "voice-source"}).stdoutText,
                 QStringLiteral("elevenlabs\n"));
        QCOMPARE(
            corvena({"settings", "set", "voice-key", "elevenlabs", "sk_cli_secret_5678"}).exitCode,
            0);
        // get does not print the key itself. It tells that one is set and shows its last four
        // characters: sk_cli_secret_5678 gives 5678.
        QCOMPARE(corvena({"settings", "get", "voice-key", "elevenlabs"}).stdoutText,
                 QStringLiteral("set, ending in 5678\n"));
        QCOMPARE(corvena({"settings", "set", "image-source", "pexels"}).exitCode, 0);
        QCOMPARE(corvena({"settings", "set", "image-key", "pexels", "px_cli_secret_abcd"}).exitCode,
                 0);
        QCOMPARE(corvena({"settings", "get", "image-key", "pexels"}).stdoutText,
                 QStringLiteral("set, ending in abcd\n"));
        // "none" is a valid image source that has no key, so asking for its key answers "not set"
        // instead of a usage error.
        QCOMPARE(corvena({"settings", "get", "image-key", "none"}).stdoutText,
                 QStringLiteral("not set\n"));
        QCOMPARE(corvena({"settings", "get", "colour"}).exitCode, 2);

        // Looks into the file behind the settings, as the command's own output could not show how
        // a key is stored.
        QFile file(m_env->configHome() + QStringLiteral("/Corvena/Corvena Studio.ini"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        // Finding the source in readable form shows that this is the right file. Without it, the
        // absence of the keys checked next would prove little.
        QVERIFY(stored.contains("voice_source=elevenlabs"));
        QVERIFY(!stored.contains("sk_cli_secret") && !stored.contains("px_cli_secret"));
    }

    // The misspelt names are each one letter short of a real one. Reading a key checks the name as
    // setting it does, and the message lists the names that exist.
    void settingsRefuseUnknownSources_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        const QString voices =
            QStringLiteral("corvena: unknown voice source \"elevenlab\" (the voice sources are: "
                           "system, elevenlabs, local)\n");
        QTest::newRow("voice source")
            << QStringList{"settings", "set", "voice-source", "elevenlab"} << voices;
        QTest::newRow("voice key")
            << QStringList{"settings", "set", "voice-key", "elevenlab", "sk_typo_1234"} << voices;
        QTest::newRow("get voice key")
            << QStringList{"settings", "get", "voice-key", "elevenlab"} << voices;
        QTest::newRow("image source")
            << QStringList{"settings", "set", "image-source", "pexel"}
            << QStringLiteral("corvena: unknown image source \"pexel\" (the image sources are: "
                              "none, pexels)\n");
    }
    void settingsRefuseUnknownSources() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const CommandResult refused = corvena(arguments);
        QCOMPARE(refused.exitCode, 2);
        QCOMPARE(refused.stderrText, message);
        // The refused command must not have changed the source, so the default is still in force.
        QCOMPARE(corvena({"settings", "get", "voice-source"}).stdoutText,
                 QStringLiteral("system\n"));
        QFile file(m_env->configHome() + QStringLiteral("/Corvena/Corvena Studio.ini"));
        // A refused command need not create the file at all, so its absence is fine. If it exists,
        // the line break after the name matters: "elevenlab" alone would also be found in a
        // correct "elevenlabs". "typo" looks for the refused key.
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray stored = file.readAll();
            QVERIFY2(!stored.contains("elevenlab\n") && !stored.contains("pexel\n") &&
                         !stored.contains("typo"),
                     stored.constData());
        }
    }

    // Keys come from standard input, so they show neither in ps nor in the shell's history.
    void settingsReadKeysFromStandardInput() {
        // With no key among the arguments and a pipe as input, the key is read from the pipe. The
        // line break at its end must not become part of it, or the last four characters shown
        // would not be 9876.
        QCOMPARE(corvenaWithInput({"settings", "set", "voice-key", "elevenlabs"},
                                  "sk_piped_secret_9876\n")
                     .exitCode,
                 0);
        QCOMPARE(corvena({"settings", "get", "voice-key", "elevenlabs"}).stdoutText,
                 QStringLiteral("set, ending in 9876\n"));
        // A dash asks for standard input explicitly. The line ends as on Windows, and both the
        // carriage return and the line feed must go: the ending shown is "abcd".
        QCOMPARE(corvenaWithInput({"settings", "set", "image-key", "pexels", "-"},
                                  "px_piped_key_abcd\r\n")
                     .exitCode,
                 0);
        QCOMPARE(corvena({"settings", "get", "image-key", "pexels"}).stdoutText,
                 QStringLiteral("set, ending in abcd\n"));
        // An empty input is a failure with exit code 1, not a usage error and not a way to store
        // an empty key.
        const CommandResult none =
            corvenaWithInput({"settings", "set", "voice-key", "elevenlabs"}, QByteArray());
        QCOMPARE(none.exitCode, 1);
        QCOMPARE(none.stderrText, QStringLiteral("error: no key was given on standard input\n"));
    }

    void aKeyTypedOnATerminalIsNotEchoed() {
        KeyPrompt prompt;
        QVERIFY(prompt.child >= 0);
        // Typing has to wait for the question. The terminal itself echoes what is typed until the
        // command turns that off, so bytes sent earlier could show up and fail the test for the
        // wrong reason.
        QVERIFY2(prompt.waitForQuestion(), prompt.shown.constData());
        const QByteArray typed = "sk_typed_secret_4321\n";
        QCOMPARE(::write(prompt.terminal, typed.constData(), size_t(typed.size())),
                 ssize_t(typed.size()));
        // Reads on until the command closes the terminal, so that whatever it shows after the key
        // was typed is in shown before that is searched.
        while (prompt.readSome()) {
        }
        int status = -1;
        // Collects the child, which the KeyPrompt destructor does not do, and gives its exit
        // status.
        QCOMPARE(::waitpid(prompt.child, &status, 0), prompt.child);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // Only the start of the key is looked for, so even a partial echo is caught.
        QVERIFY2(!prompt.shown.contains("sk_typed"), prompt.shown.constData());
        QCOMPARE(corvena({"settings", "get", "voice-key", "elevenlabs"}).stdoutText,
                 QStringLiteral("set, ending in 4321\n"));
    }

    // Ctrl-C at the key prompt ends the command at once and gives the terminal its echo back.
    void ctrlCAtTheKeyPromptRestoresEcho() {
        KeyPrompt prompt;
        QVERIFY(prompt.child >= 0);
        QVERIFY2(prompt.waitForQuestion(), prompt.shown.constData());
        // The byte 3 is not a signal yet. The terminal turns it into SIGINT for the command in its
        // foreground, which works only if the prompt has switched off the echo and left the
        // terminal's signal keys on.
        QCOMPARE(::write(prompt.terminal, "\x03", 1), ssize_t(1)); // the terminal's interrupt key
        int status = -1;
        pid_t ended = 0;
        // Looks at most 100 times, 100 ms apart, so about 10 seconds. WNOHANG makes waitpid return
        // 0 while the child is still running, so a prompt that ignores Ctrl-C cannot hang the
        // test.
        for (int waited = 0; waited < 100 && ended == 0; ++waited) {
            ended = ::waitpid(prompt.child, &status, WNOHANG);
            if (ended == 0)
                QTest::qWait(100);
        }
        // Ends a prompt that did not react and collects it. ended stays 0, so the check further
        // down still fails with its message.
        if (ended == 0) {
            ::kill(prompt.child, SIGKILL);
            ::waitpid(prompt.child, &status, 0);
        }
        termios after{};
        // The echo setting belongs to the terminal and outlives the command, so it can be read
        // from this end after the child has gone. A command that died without restoring it would
        // leave the flag cleared.
        const bool read = ::tcgetattr(prompt.terminal, &after) == 0;
        QVERIFY2(ended == prompt.child, "the first Ctrl-C did not end the prompt");
        // The command must die of SIGINT itself rather than exit with a number, so that a shell
        // can tell that it was interrupted. This differs from an interrupted render, which exits
        // with 130.
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
        QVERIFY(read && (after.c_lflag & ECHO) != 0);
        // An interrupted prompt stores nothing, not even an empty key.
        QCOMPARE(corvena({"settings", "get", "voice-key", "elevenlabs"}).stdoutText,
                 QStringLiteral("not set\n"));
    }

    // Stored keys whose key file is missing or damaged are said to be unreadable, not absent.
    void settingsTellUnreadableKeysFromAbsentOnes() {
        // Stores a key first, which also creates the key file that the rest of the test takes away
        // and damages.
        QCOMPARE(
            corvena({"settings", "set", "voice-key", "elevenlabs", "sk_cli_secret_5678"}).exitCode,
            0);
        const QString unreadable = QStringLiteral(
            "stored, but cannot be read (the key file is missing or damaged); set it again\n");

        // The settings still hold the protected key, but without this file it cannot be read back.
        // That is the state "not set" would misreport.
        QVERIFY(QFile::remove(keyFile()));
        QCOMPARE(corvena({"settings", "get", "voice-key", "elevenlabs"}).stdoutText, unreadable);
        // No image key was ever stored, so the missing key file makes no difference to this
        // answer.
        QCOMPARE(corvena({"settings", "get", "image-key", "pexels"}).stdoutText,
                 QStringLiteral("not set\n"));
        // Setting it again makes a new key file, and says what that means.
        const CommandResult again = corvenaWithInput({"settings", "set", "voice-key", "elevenlabs"},
                                                     "sk_new_secret_1111\n");
        // A missing key file does not stop the save: the exit code is 0, and the consequence is
        // told as a warning on the error stream.
        QCOMPARE(again.exitCode, 0);
        QVERIFY2(again.stderrText.startsWith(QStringLiteral("warning: the key file ") + keyFile() +
                                             QStringLiteral(" was missing, so a new one was made")),
                 qPrintable(again.stderrText));
        QCOMPARE(corvena({"settings", "get", "voice-key", "elevenlabs"}).stdoutText,
                 QStringLiteral("set, ending in 1111\n"));

        // A damaged key file is never replaced; the error names it.
        QFile damaged(keyFile());
        QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Five bytes where the file has to hold 32.
        damaged.write("short");
        damaged.close();
        // To get, a damaged file looks the same as a missing one. The difference lies in set,
        // which makes a new file for a missing one and refuses a damaged one.
        QCOMPARE(corvena({"settings", "get", "voice-key", "elevenlabs"}).stdoutText, unreadable);
        const CommandResult refused =
            corvena({"settings", "set", "voice-key", "elevenlabs", "sk_other_2222"});
        QCOMPARE(refused.exitCode, 1);
        QCOMPARE(refused.stderrText,
                 QStringLiteral("error: the voice keys could not be saved: the key file ") +
                     keyFile() + QStringLiteral(" is damaged (it does not hold a 32-byte key)\n"));
        QVERIFY(damaged.open(QIODevice::ReadOnly));
        // The refused save left the file byte for byte as it was.
        QCOMPARE(damaged.readAll(), QByteArray("short"));
    }

    void aKeyFileOthersCanReadIsTightened() {
        QCOMPARE(corvena({"settings", "set", "image-key", "pexels", "px_cli_secret_abcd"}).exitCode,
                 0);
        // Mode 0644: the owner reads and writes, everyone else may read.
        QVERIFY(QFile::setPermissions(keyFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ReadGroup |
                                                     QFileDevice::ReadOther));
        // The key is still read and shown as usual. The warning goes to the error stream, so
        // standard output holds nothing but the answer.
        const CommandResult read = corvena({"settings", "get", "image-key", "pexels"});
        QCOMPARE(read.stdoutText, QStringLiteral("set, ending in abcd\n"));
        QCOMPARE(read.stderrText, QStringLiteral("warning: the key file ") + keyFile() +
                                      QStringLiteral(" could be read by other users; it is now "
                                                     "readable by you alone (mode 0600)\n"));
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther;
        // The permissions are masked with everything that group and others could have, so a single
        // bit left to them fails the check.
        QCOMPARE(QFileInfo(keyFile()).permissions() & others, QFileDevice::Permissions());
        // The first run repaired the file, so the second has nothing to warn about.
        QCOMPARE(corvena({"settings", "get", "image-key", "pexels"}).stderrText, QString());
    }

    // A settings file with an unreadable line: saving still works, says so, and keeps the line.
    void settingsSaveOverAnUnreadableLine() {
        const QString ini = m_env->configHome() + QStringLiteral("/Corvena/Corvena Studio.ini");
        // No command has run yet in this environment, so neither the file nor its folder exists
        // and both are made by hand.
        QVERIFY(QDir().mkpath(QFileInfo(ini).absolutePath()));
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The second line is a valid setting and the third has no "=", so it cannot be read as
        // one. The valid one must survive the saves that follow.
        file.write("[General]\nmedia_image_source=pexels\nnot a setting\n");
        file.close();
        const CommandResult saved = corvena({"settings", "set", "voice-source", "elevenlabs"});
        QCOMPARE(saved.exitCode, 0);
        QCOMPARE(saved.stderrText, QString());
        // A second save, after the file has been written anew. It must not lose what the first one
        // set aside.
        QCOMPARE(corvena({"settings", "set", "voice-source", "system"}).exitCode, 0);
        QCOMPARE(corvena({"settings", "get", "image-source"}).stdoutText,
                 QStringLiteral("pexels\n"));
        // The line that could not be read is kept in a file beside the settings, named with
        // ".unreadable" at the end.
        QFile kept(ini + QStringLiteral(".unreadable"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QVERIFY(kept.readAll().contains("not a setting"));
    }

    void rendersARequestToAFile() {
        const QString request = m_env->root() + QStringLiteral("/request.json");
        QFile file(request);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The accent is written without a leading "#" here; jobsGiveTheSerialVideo uses one with
        // it. Both forms are accepted.
        file.write(
            R"([{"title": "Close", "type": "text_card", "headline": "Thanks", "seconds": 1.5, "accent": "34d399"}])");
        file.close();
        const QString output = m_env->root() + QStringLiteral("/out.mp4");
        const CommandResult rendered =
            corvena({QStringLiteral("render"), request, QStringLiteral("-o"), output});
        QCOMPARE(rendered.exitCode, 0);
        const Json printed = Json::parse(rendered.stdoutText.toStdString());
        QCOMPARE(QString::fromStdString(printed["path"].get<std::string>()), output);
        // The printed size must be that of the finished file, so it cannot have been taken while
        // the file was still growing.
        QCOMPARE(printed["bytes"].get<qint64>(), QFileInfo(output).size());
        QVERIFY(printed["seconds"].get<double>() >= 1.5);
        // Progress goes to the error stream and counts scenes from 1. Standard output was parsed
        // as JSON above and could not have held this line.
        QVERIFY(rendered.stderrText.contains(QStringLiteral("Rendering scene 1 of 1")));

        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // A number where a text belongs. The command line is the same as before, so the exit code
        // is 1 for a bad request and not 2.
        file.write(R"([{"headline": 5}])");
        file.close();
        const CommandResult bad =
            corvena({QStringLiteral("render"), request, QStringLiteral("-o"), output});
        QCOMPARE(bad.exitCode, 1);
        QVERIFY(bad.stderrText.startsWith(QStringLiteral("error: ")));
    }

    // Three short narrated scenes, encoded one at a time and all at once.
    void jobsGiveTheSerialVideo() {
        const QString request = writeFile(
            QStringLiteral("request.json"),
            R"([{"title": "One", "headline": "First", "seconds": 1.5},)"
            R"( {"type": "stat_card", "headline": "42", "seconds": 1.5, "accent": "#F59E0B"},)"
            R"( {"subtitle": "Last words", "seconds": 2}])");
        QList<Json> printed;
        QList<Json> probes;
        // The serial run comes first, so index 0 of both lists is the reference and index 1 the
        // run with three jobs.
        for (const char* jobs : {"1", "3"}) {
            const QString output = m_env->root() + QStringLiteral("/jobs_%1.mp4").arg(jobs);
            const CommandResult rendered =
                corvena({QStringLiteral("render"), request, QStringLiteral("-o"), output,
                         QStringLiteral("--runtime"), QStringLiteral("ffmpeg"),
                         QStringLiteral("--jobs"), QLatin1String(jobs)});
            QVERIFY2(rendered.exitCode == 0, qPrintable(rendered.stderrText));
            printed << Json::parse(rendered.stdoutText.toStdString());
            probes << probe(output);
        }
        QCOMPARE(printed[1]["seconds"].get<double>(), printed[0]["seconds"].get<double>());
        // One video and one audio stream.
        QCOMPARE(probes[0]["streams"].size(), size_t(2));
        // Compares the whole probe as text, so codecs, sizes, rates, frame counts and durations
        // must all agree. How many clips are encoded at once may change the time a render takes
        // but not the video.
        QCOMPARE(QString::fromStdString(probes[1].dump()),
                 QString::fromStdString(probes[0].dump()));
    }

    void aFailingClipFailsTheRenderAndLeavesNoOutput() {
        // An ffmpeg in front of the real one that half-writes the second scene's clip and fails
        // as FFmpeg does; every other run is the real tool's.
        const QString realFfmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        // The real tool has to be found before the shims folder is put into PATH. Otherwise the
        // script would name itself in its last line and call itself without end.
        QVERIFY(!realFfmpeg.isEmpty());
        const QString shims = m_env->root() + QStringLiteral("/shims");
        QVERIFY(QDir().mkpath(shims));
        const QString shim = shims + QStringLiteral("/ffmpeg");
        // Looks through its arguments for a path ending in /clip_1.mp4, which is the second
        // scene's clip as they are numbered from 0. For that one it writes a few bytes and fails;
        // for any other run it hands over to the real tool with all arguments unchanged.
        writeFile(QStringLiteral("shims/ffmpeg"),
                  "#!/bin/sh\n"
                  "for argument in \"$@\"; do\n"
                  "    case \"$argument\" in\n"
                  "    */clip_1.mp4)\n"
                  "        printf 'half a clip' > \"$argument\"\n"
                  "        echo 'frame=   12 fps=0.0 q=0.0 size=       0kB' >&2\n"
                  "        echo \"$argument: No space left on device\" >&2\n"
                  "        echo 'Conversion failed!' >&2\n"
                  "        exit 1 ;;\n"
                  "    esac\n"
                  "done\n"
                  "exec " +
                      realFfmpeg.toUtf8() + " \"$@\"\n");
        // Without the execute permission the search through PATH would pass over the script and
        // find the real tool.
        QVERIFY(
            QFile::setPermissions(shim, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The folder goes in front, so its ffmpeg is found first, while ffprobe and the other
        // tools are still found in the rest.
        qputenv("PATH", shims.toUtf8() + ':' + m_path);

        const QString request = writeFile(
            QStringLiteral("request.json"),
            R"([{"headline": "One", "seconds": 1.5}, {"headline": "Two", "seconds": 1.5},)"
            R"( {"headline": "Three", "seconds": 1.5}])");
        // With one job the third clip has not been started when the second fails; with three it
        // may be running. Both must end in the same message and the same clean folder.
        for (const char* jobs : {"1", "3"}) {
            const QString output = m_env->root() + QStringLiteral("/failed_%1.mp4").arg(jobs);
            const CommandResult failed =
                corvena({QStringLiteral("render"), request, QStringLiteral("-o"), output,
                         QStringLiteral("--runtime"), QStringLiteral("ffmpeg"),
                         QStringLiteral("--jobs"), QLatin1String(jobs)});
            QCOMPARE(failed.exitCode, 1);
            QVERIFY(failed.stdoutText.isEmpty());
            // The message carries the tool's own error lines in full and in order, with the path
            // of the clip that failed. Comparing it exactly also shows that nothing else was
            // written after it.
            QCOMPARE(errorOf(failed), QStringLiteral("error: ffmpeg failed: frame=   12 fps=0.0 "
                                                     "q=0.0 size=       0kB\n%1/clip_1.mp4: No "
                                                     "space left on device\nConversion failed!\n")
                                          .arg(renderDir()));
            QVERIFY(!QFileInfo::exists(output));
            // Nothing of the failed render is left, the half-written clip included.
            QVERIFY(!QFileInfo::exists(renderDir() + QStringLiteral("/clip_1.mp4")));
            QVERIFY(!QFileInfo::exists(renderDir() + QStringLiteral("/render.mp4")));
        }
    }

    // A batch with an empty line, a brief the agent fails on and two good ones.
    void makesABatchFromAFile() {
        // One scene with the given headline, wrapped as the agent's answer to one brief.
        const auto plan = [](const char* headline) {
            return test::ollamaChatAnswer(
                QStringLiteral(R"([{"title": "Hook", "headline": "%1", "seconds": 1.5}])")
                    .arg(QLatin1String(headline)));
        };
        // The answers are handed out in the order of the requests. The second, a 404, has to meet
        // "The broken one", so the briefs must be planned in the order of the file even though two
        // jobs are allowed.
        m_server->answerInTurn(
            "/api/chat",
            {plan("Bees"),
             test::TestHttpServer::json(404, R"({"error": "model 'qwen2.5:latest' not found"})"),
             plan("Sea")});
        // Five lines, of which one is empty and one holds only spaces. Both are skipped, which
        // leaves three briefs and so three requests to the agent.
        const QString briefs =
            writeFile(QStringLiteral("briefs.txt"),
                      "Why bees matter\n\n   \nThe broken one\nThe sea, told fast\n");
        const QString dir = m_env->root() + QStringLiteral("/videos");
        const CommandResult made =
            corvena({QStringLiteral("make"), QStringLiteral("--from"), briefs, QStringLiteral("-o"),
                     dir, QStringLiteral("--jobs"), QStringLiteral("2")});
        // One failed brief makes the whole batch end with 1, although the other two videos are
        // made.
        QCOMPARE(made.exitCode, 1);
        QCOMPARE(m_server->requests().size(), 3);

        // Each finished video gives one line with a JSON object of its own, so the output can be
        // read line by line. The failed brief has no line here, only one on the error stream.
        const QStringList lines = made.stdoutText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        const Json first = Json::parse(lines[0].toStdString());
        const Json last = Json::parse(lines[1].toStdString());
        QCOMPARE(first["brief"].get<std::string>(), std::string("Why bees matter"));
        // The file name is made from the brief: lower case, with hyphens between the words.
        QCOMPARE(QString::fromStdString(first["path"].get<std::string>()),
                 dir + QStringLiteral("/why-bees-matter.mp4"));
        QCOMPARE(last["brief"].get<std::string>(), std::string("The sea, told fast"));
        // The comma and the space after it give one hyphen, not two: "The sea, told fast" becomes
        // the-sea-told-fast.
        QCOMPARE(QString::fromStdString(last["path"].get<std::string>()),
                 dir + QStringLiteral("/the-sea-told-fast.mp4"));
        for (const Json& video : {first, last}) {
            const QFileInfo file(QString::fromStdString(video["path"].get<std::string>()));
            QCOMPARE(video["bytes"].get<qint64>(), file.size());
            QVERIFY(video["seconds"].get<double>() >= 1.5);
        }
        // Each video with the captions make writes by default.
        QCOMPARE(
            QDir(dir).entryList(QDir::Files),
            (QStringList{"the-sea-told-fast.mp4", "the-sea-told-fast.srt", "the-sea-told-fast.vtt",
                         "why-bees-matter.mp4", "why-bees-matter.srt", "why-bees-matter.vtt"}));

        const QString err = made.stderrText;
        QVERIFY2(
            err.contains(QStringLiteral("ok: ") + dir + QStringLiteral("/why-bees-matter.mp4\n")),
            qPrintable(err));
        QVERIFY(err.contains(QStringLiteral("failed: The broken one: no plan from the agent: ")));
        QVERIFY(err.contains(QStringLiteral("ok: ") + dir +
                             QStringLiteral("/the-sea-told-fast.mp4\n")));
        // The count comes last, and it is of briefs, not of lines: 2 of 3.
        QVERIFY(err.endsWith(QStringLiteral("2 of 3 videos made\n")));
    }

    // A video of the batch that could not be written fails before its brief is planned.
    void aBatchVideoThatCannotBeWrittenCostsNoWork() {
        const QString dir = m_env->root() + QStringLiteral("/videos");
        // Puts a folder where the video of this brief would go. The name must match the one the
        // command makes from the brief, or nothing would stand in the way.
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/why-bees-matter.mp4")));
        const QString briefs = writeFile(QStringLiteral("briefs.txt"), "Why bees matter\n");
        const CommandResult made = corvena(
            {QStringLiteral("make"), QStringLiteral("--from"), briefs, QStringLiteral("-o"), dir});
        QCOMPARE(made.exitCode, 1);
        QVERIFY(made.stdoutText.isEmpty());
        // No request reached the agent, so the output was checked before the planning, which is
        // the first costly step of a video.
        QCOMPARE(m_server->requests().size(), 0);
        QVERIFY2(made.stderrText.contains(QStringLiteral("failed: Why bees matter: %1/"
                                                         "why-bees-matter.mp4 is not a regular "
                                                         "file\n")
                                              .arg(dir)),
                 qPrintable(made.stderrText));
        QVERIFY(made.stderrText.endsWith(QStringLiteral("0 of 1 videos made\n")));
    }

    // Runs three renders to cover a success, a bad request over an existing video, and an encoder
    // that fails, reusing the same request file each time.
    void rendersNatively() {
        const QString request = m_env->root() + QStringLiteral("/request.json");
        QFile file(request);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            R"([{"title": "Close", "type": "text_card", "seconds": 1.5, "accent": "34d399"}])");
        file.close();
        const QString output = m_env->root() + QStringLiteral("/native.mp4");
        // Native is the default runtime.
        const CommandResult rendered = corvena({"render", request, "-o", output});
        QCOMPARE(rendered.exitCode, 0);
        // The index comes first (+faststart), so playing starts before the whole file arrived.
        QFile video(output);
        QVERIFY(video.open(QIODevice::ReadOnly));
        const QByteArray bytes = video.readAll();
        video.close();
        // "moov" is the index of an MP4 file and "mdat" its media data. The index must be found,
        // since indexOf gives -1 for a missing one, which would slip through the comparison below.
        QVERIFY(bytes.indexOf("moov") > 0);
        QVERIFY2(bytes.indexOf("moov") < bytes.indexOf("mdat"),
                 qPrintable(QStringLiteral("moov at %1, mdat at %2")
                                .arg(bytes.indexOf("moov"))
                                .arg(bytes.indexOf("mdat"))));
        const Json printed = Json::parse(rendered.stdoutText.toStdString());
        QCOMPARE(QString::fromStdString(printed["path"].get<std::string>()), output);
        QCOMPARE(printed["bytes"].get<qint64>(), QFileInfo(output).size());
        // The printed length must be the 1.5 seconds asked for, apart from rounding in the
        // floating-point number.
        QVERIFY(std::abs(printed["seconds"].get<double>() - 1.5) < 1e-9);
        QVERIFY(rendered.stderrText.contains(QStringLiteral("Rendering scene 1 of 1")));

        // A failed render leaves the file it would have replaced as it was.
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // The title is fine and the accent is not, so the request fails when it is read.
        file.write(R"([{"title": "Close", "accent": "not a colour"}])");
        file.close();
        const CommandResult bad = corvena({"render", request, "-o", output, "--runtime", "native"});
        QCOMPARE(bad.exitCode, 1);
        QVERIFY2(bad.stderrText.contains(QStringLiteral("\"accent\" is not a colour")),
                 qPrintable(bad.stderrText));
        // The output still has the size printed by the first render. A render that wrote straight
        // to its target would have cut it short.
        QCOMPARE(QFileInfo(output).size(), printed["bytes"].get<qint64>());

        // An encoder that cannot write its file ends the render with its own words: here a
        // folder stands where it would write, in the render folder.
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(R"([{"title": "Close", "seconds": 1.5}])");
        file.close();
        // render.mp4.part is the name under which the unfinished video is written. The path is
        // spelled out here down to the user's id, so it must follow any change of the media
        // folder's name.
        const QString partial = m_env->tempDir() + QStringLiteral("/corvena-media-") +
                                QString::number(::getuid()) +
                                QStringLiteral("/render/render.mp4.part");
        QVERIFY(QDir().mkpath(partial));
        const QString blocked = m_env->root() + QStringLiteral("/blocked.mp4");
        const CommandResult failed =
            corvena({"render", request, "-o", blocked, "--runtime", "native"});
        // The folder is removed before the checks of the result, so a failed check does not leave
        // it behind.
        QVERIFY(QDir(partial).removeRecursively());
        QCOMPARE(failed.exitCode, 1);
        // The line break in front shows that the error starts a line of its own after the
        // progress.
        QVERIFY2(failed.stderrText.contains(QStringLiteral("\nerror: ffmpeg failed: ")),
                 qPrintable(failed.stderrText));
        QVERIFY(!QFileInfo::exists(blocked));
    }

    void photoProblemsAreWarnings_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("problem");
        // The rows are made before init() has run, so the folder and the server's address are not
        // known yet. ROOT and SERVER hold their places until the test replaces them.
        QTest::newRow("missing file") << "ROOT/gone.jpg"
                                      << "there is no such file";
        QTest::newRow("HTTP 404") << "SERVER/photos/gone.jpg"
                                  << "the server answered HTTP 404";
        QTest::newRow("file address") << "file://ROOT/photo.png"
                                      << "a file:// address is not read; give the file's path";
        QTest::newRow("not an image") << "ROOT/notes.png"
                                      << "it is not an image";
    }
    void photoProblemsAreWarnings() {
        QFETCH(QString, address);
        QFETCH(QString, problem);
        // Has the name of a picture and the content of a text, for the row that must be refused by
        // content. The other rows do not use it.
        writeFile(QStringLiteral("notes.png"), "These are notes, not a picture.\n");
        address.replace(QStringLiteral("ROOT"), m_env->root());
        // The trailing slash is dropped because the rows write their own after SERVER. The address
        // must match the one in the warning character by character.
        address.replace(QStringLiteral("SERVER"),
                        m_server->baseUrl().toString(QUrl::StripTrailingSlash));
        Json request = Json::array();
        // A scene without a photo comes first, so the warning has to say "scene 2" and not just
        // name the first scene it meets. Scenes are counted from 1.
        request.push_back({{"title", "Plain"}, {"seconds", 1.5}});
        request.push_back(
            {{"title", "Photo"}, {"seconds", 1.5}, {"imageUrl", address.toStdString()}});
        // The server has been given no answer for the photo, and so the request for it ends in a
        // 404.
        const QString path = writeRequest(QStringLiteral("photo.json"), request.dump().c_str());
        const CommandResult rendered =
            corvena({"render", path, "-o", m_env->root() + QStringLiteral("/photo.mp4"),
                     "--runtime", "native"});
        QCOMPARE(rendered.exitCode, 0); // the darkened card, without the photo
        const QString expected =
            QStringLiteral("scene 2: the photo %1 could not be used: %2").arg(address, problem);
        const QStringList warnings =
            rendered.stderrText.split(QLatin1Char('\n')).filter(QRegularExpression("^warning: "));
        // Compares the full list, so a second warning about the same photo would fail as well.
        QCOMPARE(warnings, QStringList{QStringLiteral("warning: ") + expected});
        // The result repeats the warning without its "warning: " prefix, so a program that reads
        // only standard output learns of it too.
        const Json printed = Json::parse(rendered.stdoutText.toStdString());
        QCOMPARE(QString::fromStdString(printed["warnings"].dump()),
                 QString::fromStdString(Json::array({expected.toStdString()}).dump()));
    }

    // A request that cannot be rendered is named, with what is wrong, before anything renders.
    void refusesABadRequestWithAClearMessage_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("message");
        // Far beyond the limit of 64 levels. It must be refused for its depth with a normal
        // message, and not bring down a parser that calls itself for every level.
        QTest::newRow("nested 12,700 deep") << QByteArray(12700, '[') + QByteArray(12700, ']')
                                            << QStringLiteral("is nested deeper than 64 levels");
        // The byte e9 is an é in Latin-1 and cannot stand before a quotation mark in UTF-8. Bytes
        // are counted from 1: the text up to and including "caf" takes 15, so the wrong one is the
        // 16th.
        QTest::newRow("invalid UTF-8") << QByteArray("[{\"title\": \"caf\xe9\"}]")
                                       << QStringLiteral("is not UTF-8 text (byte 16)");
        // The value is missing, so the parser stumbles over the closing brace. Counted from 1,
        // that is byte 12, after the 11 bytes up to the space.
        QTest::newRow("not JSON") << QByteArray("[{\"title\": }]")
                                  << QStringLiteral("is not JSON (byte 12)");
        QTest::newRow("not an array")
            << QByteArray("{}") << QStringLiteral("is not a JSON array of scenes");
        // Two empty objects come first and are not complained about, so an empty scene is allowed
        // and the third is the first one at fault.
        QTest::newRow("wrong kind") << QByteArray("[{}, {}, {\"title\": 5}]")
                                    << QStringLiteral("scene 3: \"title\" is not a text");
        QTest::newRow("entry not an object")
            << QByteArray("[{}, 7]") << QStringLiteral("scene 2 is not a JSON object");
        QTest::newRow("accent") << QByteArray("[{\"headline\": \"a\", \"accent\": \"teal\"}]")
                                << QStringLiteral("scene 1: \"accent\" is not a colour");
    }
    void refusesABadRequestWithAClearMessage() {
        QFETCH(QByteArray, request);
        QFETCH(QString, message);
        const QString path = m_env->root() + QStringLiteral("/request.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(request);
        file.close();
        const QString output = m_env->root() + QStringLiteral("/out.mp4");
        const CommandResult refused =
            corvena({QStringLiteral("render"), path, QStringLiteral("-o"), output});
        QCOMPARE(refused.exitCode, 1);
        // Exactly one line break means that the error is the only line: no progress came before
        // it, and so nothing had started.
        QVERIFY2(refused.stderrText.startsWith(QStringLiteral("error: ")) &&
                     refused.stderrText.contains(message) &&
                     refused.stderrText.count(QLatin1Char('\n')) == 1,
                 qPrintable(refused.stderrText));
        QVERIFY(!QFileInfo::exists(output));
    }

    void makeReportsFailuresLikeRender() {
        // A media folder that is a link is refused; make says so in the same style as render.
        const QString media =
            m_env->tempDir() + QStringLiteral("/corvena-media-") + QString::number(::getuid());
        QVERIFY(QDir().mkpath(m_env->root() + QStringLiteral("/elsewhere")));
        // The link stands where the command would make its media folder and leads to an existing
        // folder, so it is refused for being a link and not for leading nowhere.
        QVERIFY(QFile::link(m_env->root() + QStringLiteral("/elsewhere"), media));
        const CommandResult made = corvena({QStringLiteral("make"), QStringLiteral("--sample"),
                                            QStringLiteral("-o"), m_env->root() + "/o.mp4"});
        QCOMPARE(made.exitCode, 1);
        // Looks for a second prefix with a capital letter, which would show that the message was
        // wrapped twice.
        QVERIFY2(made.stderrText.startsWith(QStringLiteral("error: ")) &&
                     !made.stderrText.contains(QStringLiteral("Error: ")),
                 qPrintable(made.stderrText));
    }

    void twoProcessesRenderOneAfterTheOther() {
        // The second command line waits for the first one's render instead of mixing its scenes
        // into the same folder.
        const QString first =
            writeRequest(QStringLiteral("first.json"),
                         R"([{"title": "One", "headline": "First", "seconds": 3}])");
        // Two scenes against the other request's one. If the renders shared the folder at the same
        // time, the files of the first scenes would collide and the lengths below would be wrong.
        const QString second =
            writeRequest(QStringLiteral("second.json"), R"([{"seconds": 1.5}, {"seconds": 2}])");
        const QString firstOut = m_env->root() + QStringLiteral("/first.mp4");
        const QString secondOut = m_env->root() + QStringLiteral("/second.mp4");
        auto a = start({QStringLiteral("render"), first, QStringLiteral("-o"), firstOut});
        QByteArray aErr;
        // The second process is started only once the first is seen rendering, so which of them
        // has to wait is not left to chance.
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Reading takes the text out of the process's buffer, so it is collected here. The
                // line looked for may arrive in two pieces.
                aErr += a->readAllStandardError();
                return aErr.contains("Rendering scene 1 of 1");
            },
            30000));
        auto b = start({QStringLiteral("render"), second, QStringLiteral("-o"), secondOut});
        QVERIFY(a->waitForFinished(120000));
        QVERIFY(b->waitForFinished(120000));
        QCOMPARE(a->exitCode(), 0);
        QCOMPARE(b->exitCode(), 0);
        const QString bErr = QString::fromUtf8(b->readAllStandardError());
        // The notice must be the first thing the second process writes: it waits before it starts
        // on any scene.
        QVERIFY2(bErr.startsWith(QStringLiteral("Waiting for the render before this one…\n")),
                 qPrintable(bErr));
        const Json aPrinted = Json::parse(a->readAllStandardOutput().toStdString());
        const Json bPrinted = Json::parse(b->readAllStandardOutput().toStdString());
        QVERIFY(qAbs(probedSeconds(m_runner, firstOut) - aPrinted["seconds"].get<double>()) < 0.1);
        // The scenes ask for 1.5 and 2 seconds, yet the video lasts 3.0 and not 3.5, so half a
        // second goes where one scene meets the next. The file is allowed a tenth of a second, the
        // printed length is exact.
        QVERIFY(qAbs(probedSeconds(m_runner, secondOut) - 3.0) < 0.1);
        QCOMPARE(bPrinted["seconds"].get<double>(), 3.0);
    }

    void theOutputIsCheckedBeforeAnyWork_data() {
        // The output is relative to the test's root unless it starts with a slash. {render} stands
        // for the render folder, which is not known yet when the rows are made.
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("requestName");
        QTest::addColumn<QString>("captions");
        const QString request = QStringLiteral("request.json");
        const QString none = QStringLiteral("none");
        // The request is written under this very name, so the video would replace the request it
        // is made from.
        QTest::newRow("the request") << QStringLiteral("request.json")
                                     << QStringLiteral("is one of the inputs") << request << none;
        QTest::newRow("a device") << QStringLiteral("/dev/null")
                                  << QStringLiteral("is not a regular file") << request << none;
        QTest::newRow("a fifo") << QStringLiteral("fifo") << QStringLiteral("is not a regular file")
                                << request << none;
        QTest::newRow("a folder") << QStringLiteral("folder")
                                  << QStringLiteral("is not a regular file") << request << none;
        QTest::newRow("a missing folder") << QStringLiteral("missing/out.mp4")
                                          << QStringLiteral("does not exist") << request << none;
        // The command works in this folder itself, so a video placed there could clash with its
        // own files.
        QTest::newRow("the render folder")
            << QStringLiteral("{render}/render.mp4") << QStringLiteral("lies in the render folder")
            << request << none;
        // The caption files beside the video are outputs too.
        QTest::newRow("captions onto the video")
            << QStringLiteral("show.vtt")
            << QStringLiteral("would be both the video and its vtt captions") << request
            << QStringLiteral("vtt");
        // The video's own path is free. It is the caption file derived from it, talk.srt, that
        // would overwrite the request.
        QTest::newRow("captions onto the request")
            << QStringLiteral("talk.mp4") << QStringLiteral("talk.srt is one of the inputs")
            << QStringLiteral("talk.srt") << QStringLiteral("srt");
        // folder.srt could be written and folder.vtt could not. One bad caption path is enough to
        // refuse the render.
        QTest::newRow("captions onto a folder")
            << QStringLiteral("folder.mp4") << QStringLiteral("folder.vtt is not a regular file")
            << request << QStringLiteral("srt,vtt");
    }
    void theOutputIsCheckedBeforeAnyWork() {
        QFETCH(QString, output);
        QFETCH(QString, error);
        QFETCH(QString, requestName);
        QFETCH(QString, captions);
        const QByteArray json = R"([{"headline": "Never rendered", "seconds": 1.5}])";
        const QString request = writeRequest(requestName, json);
        // A fifo, two folders and the render folder are made for every row, though a row runs into
        // one of them at most. That keeps the rows down to names.
        QVERIFY(::mkfifo(QFile::encodeName(m_env->root() + QStringLiteral("/fifo")).constData(),
                         0600) == 0);
        QVERIFY(QDir().mkpath(m_env->root() + QStringLiteral("/folder")));
        QVERIFY(QDir().mkpath(m_env->root() + QStringLiteral("/folder.vtt")));
        QVERIFY(QDir().mkpath(renderDir()));
        output.replace(QStringLiteral("{render}"), renderDir());
        if (!output.startsWith(QLatin1Char('/')))
            output = m_env->root() + QLatin1Char('/') + output;
        const QFileInfo before(output);

        const CommandResult refused =
            corvena({QStringLiteral("render"), request, QStringLiteral("-o"), output,
                     QStringLiteral("--captions"), captions});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.stderrText.startsWith(QStringLiteral("error: ")) &&
                     refused.stderrText.contains(error),
                 qPrintable(refused.stderrText));
        QVERIFY(!refused.stderrText.contains(QStringLiteral("Narrating"))); // nothing started
        QFile kept(request);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The request must be untouched, which matters most in the rows where an output would have
        // landed on it.
        QCOMPARE(kept.readAll(), json);
        const QFileInfo after(output);
        QCOMPARE(after.exists(), before.exists());
        QCOMPARE(after.isFile(), before.isFile());
        // No clip was begun. Together with the missing "Narrating" line this shows that the
        // refusal came before the work.
        QVERIFY(!QFileInfo::exists(renderDir() + QStringLiteral("/clip_0.mp4")));
    }

    void aSignalEndsTheToolsAndTheirFiles_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("exitCode");
        // The exit code follows the shell's custom of 128 plus the signal's number: SIGINT is 2
        // and gives 130, SIGTERM is 15 and gives 143.
        QTest::newRow("SIGINT") << int(SIGINT) << 130;
        QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
    }
    void aSignalEndsTheToolsAndTheirFiles() {
        QFETCH(int, signal);
        QFETCH(int, exitCode);
        // A long scene, so ffmpeg is still encoding when the signal comes.
        const QString request =
            writeRequest(QStringLiteral("long.json"), R"([{"title": "Long", "seconds": 120}])");
        const QString output = m_env->root() + QStringLiteral("/long.mp4");
        auto corvena = start({QStringLiteral("render"), request, QStringLiteral("-o"), output,
                              QStringLiteral("--runtime"), QStringLiteral("ffmpeg")});
        const QString clip = renderDir() + QStringLiteral("/clip_0.mp4");
        // A clip that has grown beyond 0 bytes shows that ffmpeg is running and writing, so the
        // signal arrives in the middle of its work.
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo(clip).size() > 0; }, 30000));
        // Taken before the signal, because once the command has ended its children can no longer
        // be found through it.
        const QList<qint64> tools = childrenOf(corvena->processId());
        QCOMPARE(tools.size(), 1); // ffmpeg

        const qint64 pid = corvena->processId();
        QVERIFY(pid > 0); // kill(0, …) would signal the whole process group
        QCOMPARE(::kill(pid_t(pid), signal), 0);
        QVERIFY(corvena->waitForFinished(20000));
        // A normal exit means that the command caught the signal, tidied up and left by itself.
        // Had the signal killed it, this would be a crash exit.
        QCOMPARE(corvena->exitStatus(), QProcess::NormalExit);
        QCOMPARE(corvena->exitCode(), exitCode);
        QVERIFY(tools.first() > 0);
        // Signal 0 is not delivered; kill only reports whether the process exists. A result other
        // than 0 means that ffmpeg is gone, which may take a moment after the command's own end.
        QVERIFY(QTest::qWaitFor([&] { return ::kill(pid_t(tools.first()), 0) != 0; }, 5000));
        // The clip is gone along with kick_0.txt, another working file of the first scene, and no
        // output was put in place.
        QVERIFY(!QFileInfo::exists(clip));
        QVERIFY(!QFileInfo::exists(renderDir() + QStringLiteral("/kick_0.txt")));
        QVERIFY(!QFileInfo::exists(output));
    }

    void aKilledCommandLineTakesItsEncoderAndFolderWithIt_data() {
        QTest::addColumn<QString>("runtime");
        QTest::newRow("ffmpeg") << QStringLiteral("ffmpeg");
        QTest::newRow("native") << QStringLiteral("native");
    }
    // SIGKILL cannot be caught, so the command gets no chance to stop its encoder or delete its
    // files. The encoder must still end with it, and the files left over are the business of the
    // next render.
    void aKilledCommandLineTakesItsEncoderAndFolderWithIt() {
        QFETCH(QString, runtime);
        const QString request = writeRequest(
            QStringLiteral("long.json"),
            R"([{"title": "Long", "seconds": 120}, {"title": "Longer", "seconds": 120}])");
        const QString output = m_env->root() + QStringLiteral("/long.mp4");
        auto killed = start({QStringLiteral("render"), request, QStringLiteral("-o"), output,
                             QStringLiteral("--runtime"), runtime});
        const qint64 pid = killed->processId();
        QVERIFY(pid > 0);
        QList<qint64> tools;
        QVERIFY(QTest::qWaitFor(
            [&] {
                // The list is taken again on each try. A child bears the name of its parent until
                // it has turned into the tool, so the name is checked and not only that a child
                // exists.
                tools = childrenOf(pid);
                // The native encoder starts with the render: wait for the narration as well.
                return !tools.isEmpty() && commandOf(tools.first()) == "ffmpeg" &&
                       QFileInfo::exists(renderDir() + QStringLiteral("/narr_1.wav"));
            },
            30000));

        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        QVERIFY(killed->waitForFinished(20000));
        QVERIFY(tools.first() > 0);
        // The encoder goes with it, before it could finish a file.
        QVERIFY(QTest::qWaitFor([&] { return ::kill(pid_t(tools.first()), 0) != 0; }, 5000));
        QVERIFY(!QFileInfo::exists(output));
        const QString partial = renderDir() + QStringLiteral("/render.mp4.part");
        // Whether the unfinished file exists depends on the runtime and on how far it got. If it
        // does, ffprobe must fail on it.
        if (QFileInfo::exists(partial)) {
            const CommandResult probe = test::waitFor(
                m_runner.run(QStringLiteral("ffprobe"),
                             {QStringLiteral("-v"), QStringLiteral("error"), partial}));
            QVERIFY(probe.exitCode != 0); // never finalised into something that plays
        }
        // What the killed render left: the second scene's narration among it.
        const QString stale = renderDir() + QStringLiteral("/narr_1.wav");
        // Makes sure there is something to sweep; otherwise the check after the next render would
        // pass without showing anything.
        QVERIFY(QFileInfo::exists(stale));

        // The next render sweeps what no live render owns.
        const QString shortRequest =
            writeRequest(QStringLiteral("short.json"), R"([{"title": "Short", "seconds": 1.5}])");
        // The next request has a single scene on purpose. It has no use for files numbered 1, so
        // narr_1.wav and kick_1.txt can only disappear by being swept and not by being replaced.
        const CommandResult next =
            corvena({QStringLiteral("render"), shortRequest, QStringLiteral("-o"),
                     m_env->root() + QStringLiteral("/short.mp4"), QStringLiteral("--runtime"),
                     QStringLiteral("native")});
        QCOMPARE(next.exitCode, 0);
        QVERIFY(!QFileInfo::exists(stale));
        QVERIFY(!QFileInfo::exists(partial));
        QVERIFY(!QFileInfo::exists(renderDir() + QStringLiteral("/kick_1.txt")));
    }

    void aVoiceFallbackWarnsOnce() {
        // ElevenLabs answers 200 with no audio: the system voice narrates every scene, and the
        // command line says so in one line.
        m_server->answer("/v1/voices",
                         test::TestHttpServer::json(
                             200, R"({"voices": [{"voice_id": "v1", "name": "Rachel"}]})"));
        // The status says success and the body is valid JSON, but it holds no audio. The failure
        // must be noticed from the content.
        m_server->answer("/v1/text-to-speech/v1/with-timestamps",
                         test::TestHttpServer::json(200, R"({"detail": "quota exceeded"})"));
        // Sends the command's ElevenLabs requests to the test server, so no real account or
        // network is needed.
        qputenv("CORVENA_ELEVENLABS_URL", m_server->baseUrl().toString().toUtf8());
        {
            // Stores source and key through the application's own classes, as the command will
            // read them. The block ends their lives before the command starts, so no object here
            // still holds settings it has yet to write.
            IniPreferences preferences;
            SecretBox secrets;
            SystemCommandRunner runner;
            VoiceSettings voice(preferences, secrets, runner);
            voice.setSource(QStringLiteral("elevenlabs"));
            voice.setKey(QStringLiteral("elevenlabs"), QStringLiteral("sk_cli_test"));
        }
        const QString request = writeRequest(
            QStringLiteral("voiced.json"),
            R"([{"headline": "One", "seconds": 1.5}, {"headline": "Two", "seconds": 1.5}])");
        const CommandResult rendered =
            corvena({QStringLiteral("render"), request, QStringLiteral("-o"),
                     m_env->root() + QStringLiteral("/voiced.mp4")});
        // Stands before the checks because a failed one returns from the test, and cleanup() does
        // not know of this variable. Left set, it would reach the tests that follow.
        qunsetenv("CORVENA_ELEVENLABS_URL");
        QCOMPARE(rendered.exitCode, 0);
        const QStringList warnings =
            rendered.stderrText.split(QLatin1Char('\n')).filter(QRegularExpression("^warning: "));
        // Two scenes fell back to the system voice, yet there is one warning.
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().contains(QStringLiteral("ElevenLabs returned no audio")),
                 qPrintable(warnings.first()));
    }

    void aSceneInAnotherLanguageWarnsOncePerLanguage() {
        // Two Japanese scenes and a German one, an English voice chosen: each is narrated by a
        // voice of its language, and each language is told in one line.
        const QString request =
            writeRequest(QStringLiteral("languages.json"),
                         R"([{"headline": "ミツバチは たべものを まもります", "seconds": 1.5},
                {"headline": "はなと ミツバチ", "seconds": 1.5},
                {"headline": "Warum Bienen für uns wichtig sind", "seconds": 1.5}])");
        // Two jobs let scenes be worked on side by side, which is when a warning meant to come
        // once could come twice.
        const CommandResult rendered = corvena(
            {QStringLiteral("render"), request, QStringLiteral("-o"),
             m_env->root() + QStringLiteral("/languages.mp4"), QStringLiteral("--voice"),
             QStringLiteral("English (America)"), QStringLiteral("--jobs"), QStringLiteral("2")});
        QCOMPARE(rendered.exitCode, 0);
        QStringList warnings =
            rendered.stderrText.split(QLatin1Char('\n')).filter(QRegularExpression("^warning: "));
        // The order in which the languages are told is not fixed, so the lines are sorted: German
        // comes before Japanese.
        warnings.sort();
        // Three scenes give two lines, as the two Japanese ones share theirs. Each names the voice
        // used instead and the reason, which is the language of the chosen voice.
        QCOMPARE(warnings,
                 (QStringList{
                     QStringLiteral("warning: German scenes are narrated by the voice \"German\": "
                                    "the chosen voice, English (America), speaks English"),
                     QStringLiteral("warning: Japanese scenes are narrated by the voice "
                                    "\"Japanese\": the chosen voice, English (America), speaks "
                                    "English")}));
    }

    void planTakesTheLanguageAskedFor() {
        m_server->answer("/api/chat",
                         test::ollamaChatAnswer(QStringLiteral(R"([{"title": "Hook"}])")));
        const CommandResult plan =
            corvena({QStringLiteral("plan"), QStringLiteral("--language"), QStringLiteral("ja"),
                     QStringLiteral("Why bees matter")});
        QCOMPARE(plan.exitCode, 0);
        // Index 0 is the system message, where the language is asked for. The code "ja" appears
        // there as the word "Japanese", and image phrases stay in English whatever the language.
        const QString system = QString::fromStdString(
            test::chatMessages(m_server->requests().first())[0]["content"].get<std::string>());
        QVERIFY2(system.endsWith(QStringLiteral(" label in Japanese; keep each \"image\" phrase "
                                                "in English.")),
                 qPrintable(system));
    }

private:
    // Linux gives a process's short name in this file, followed by a line break, which is trimmed.
    // For a process that has ended the file cannot be opened, and the empty result equals no
    // tool's name.
    static QByteArray commandOf(qint64 pid) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        return comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
    }
};

// Runs the tests with an event loop but without a display, which the child processes and the test
// server need and a window does not. The moc file is included below because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCorvenaCli)
#include "tst_corvena_cli.moc"
