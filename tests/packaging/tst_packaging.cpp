// The installed tree and the Debian package: what a user gets must work without the build tree.
#include "json/json_fields.h"
#include "platform/version.h"
#include "support/isolated_environment.h"
#include "support/ollama_fixtures.h"
#include "support/wait_for.h"
#include "tools/system_command_runner.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

using namespace corvena;
using namespace std::chrono_literals;

// QtTest calls init() before each test function and cleanup() after it, so a tree, package or
// video made under m_env->root() belongs to a single test. Tests that need an installed tree call
// install() themselves, and none relies on the order in which the others run.
class TestPackaging : public QObject {
    Q_OBJECT

private:
    // Held by pointer because the test object outlives a single test: init() builds the
    // environment and cleanup() destroys it, so it may be used only between the two.
    std::unique_ptr<test::IsolatedEnvironment> m_env;
    SystemCommandRunner m_runner;

    // Blocks until the command's result is there. The runner gets the plain timeout and the wait
    // 10 seconds more, 190 for the default of 180, so the runner's own timeout comes first and can
    // be reported as a result.
    CommandResult run(const QString& program, const QStringList& arguments,
                      std::chrono::milliseconds timeout = 180s) {
        RunOptions options;
        options.timeout = timeout;
        return test::waitFor(m_runner.run(program, arguments, options), timeout + 10s);
    }

    // Installs the build into a fresh prefix inside the test's folder.
    QString install() {
        // A tree of its own, laid out like the system's: tree/usr/bin, tree/usr/share, …
        const QString prefix = m_env->root() + QStringLiteral("/tree/usr");
        // The prefix given here overrides the one chosen when the build was configured, so nothing
        // has to be configured again. The build itself must already be complete.
        const CommandResult installed =
            run(QStringLiteral("cmake"),
                {QStringLiteral("--install"), QStringLiteral(CORVENA_BUILD_DIR),
                 QStringLiteral("--prefix"), prefix});
        // The caller learns only that the prefix is empty, so the reason for the failure has to
        // reach the log here.
        if (installed.exitCode != 0)
            qWarning().noquote() << installed.stdoutText << installed.stderrText;
        // Callers must check for the empty string before they build a path from it: an empty
        // prefix plus "/bin/corvena" would name a program of the system instead of the installed
        // one.
        return installed.exitCode == 0 ? prefix : QString();
    }

    // The files every installed tree must hold, relative to its prefix.
    static QStringList expectedFiles() {
        QFile file(QStringLiteral(CORVENA_BUILD_DIR "/packaging/expected_files.txt"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private Q_SLOTS:
    void init() { m_env = std::make_unique<test::IsolatedEnvironment>(); }
    // QtTest runs this even when a check has ended the test early, so the environment goes away
    // after a failure too.
    void cleanup() { m_env.reset(); }

    // The metainfo is taken from the build folder and the desktop entry from the source folder.
    // With --no-net the first check does not depend on the links in the metainfo being reachable.
    void desktopFilesValidate() {
        const CommandResult metainfo =
            run(QStringLiteral("appstreamcli"),
                {QStringLiteral("validate"), QStringLiteral("--no-net"),
                 QStringLiteral(CORVENA_BUILD_DIR
                                "/packaging/studio.corvena.CorvenaStudio.metainfo.xml")});
        QVERIFY2(metainfo.exitCode == 0, qPrintable(metainfo.stdoutText + metainfo.stderrText));
        const CommandResult desktop = run(
            QStringLiteral("desktop-file-validate"),
            {QStringLiteral(CORVENA_SOURCE_DIR "/packaging/studio.corvena.CorvenaStudio.desktop")});
        // The validator can print warnings and still exit with 0, so its output has to be empty as
        // well.
        QVERIFY2(desktop.exitCode == 0 && desktop.stdoutText.isEmpty(),
                 qPrintable(desktop.stdoutText + desktop.stderrText));
    }

    void versionComesFromTheProject() {
        const CommandResult version =
            run(QStringLiteral(CORVENA_CLI), {QStringLiteral("--version")});
        QCOMPARE(version.exitCode, 0);
        // The whole output is compared, newline included, so one extra line on standard output
        // fails the test.
        QCOMPARE(version.stdoutText,
                 QStringLiteral("corvena %1\n").arg(QLatin1String(productVersion)));
#ifdef CORVENA_STUDIO
        const CommandResult studio =
            run(QStringLiteral(CORVENA_STUDIO), {QStringLiteral("--version")});
        QCOMPARE(studio.exitCode, 0);
        QCOMPARE(studio.stdoutText,
                 QStringLiteral("corvena-studio %1\n").arg(QLatin1String(productVersion)));
#endif
    }

#ifdef CORVENA_STUDIO
    // --help answers on standard output without opening a window, even with no display at all.
    void studioAnswersHelpWithoutADisplay() {
        // Started directly rather than through run(), because the child needs an environment of
        // its own. The variables are removed from a copy, and the test's own environment stays as
        // it is.
        QProcess studio;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        studio.setProcessEnvironment(environment);
        studio.start(QStringLiteral(CORVENA_STUDIO), {QStringLiteral("--help")});
        // This is also false when the program could not be started, so the exit code below is read
        // only after a run that ended within 10 seconds.
        QVERIFY(studio.waitForFinished(10000));
        QCOMPARE(studio.exitCode(), 0);
        const QString help = QString::fromUtf8(studio.readAllStandardOutput());
        QVERIFY2(help.startsWith(QStringLiteral("Usage: corvena-studio")), qPrintable(help));
        for (const char* variable : {"CORVENA_ACCOUNT_URL", "OLLAMA_HOST", "XDG_CONFIG_HOME"})
            QVERIFY2(help.contains(QLatin1String(variable)), variable);
        QVERIFY(studio.readAllStandardError().isEmpty());
    }
#endif

    // The installed corvena reads its prompt files from the installed tree: a plan prompt put
    // there reaches the model.
    void installedCopyFindsItsAssets() {
        const QString prefix = install();
        QVERIFY(!prefix.isEmpty());
        const QStringList expected = expectedFiles();
        // expectedFiles() returns an empty list when its file cannot be read, and the loop below
        // would then pass without checking a single path. Asking for one known entry first rules
        // that out.
        QVERIFY(expected.contains(QStringLiteral("bin/corvena")));
        for (const QString& path : expected)
            QVERIFY2(QFileInfo::exists(prefix + QLatin1Char('/') + path), qPrintable(path));

#ifdef CORVENA_STUDIO
        // The desktop entry, the icon and the metainfo find each other in the installed tree.
        const CommandResult tree = run(QStringLiteral("appstreamcli"),
                                       {QStringLiteral("validate-tree"), QStringLiteral("--no-net"),
                                        m_env->root() + QStringLiteral("/tree")});
        // The command was given the folder above usr, not the prefix, because validate-tree looks
        // for usr/share below the root it gets.
        QVERIFY2(tree.exitCode == 0, qPrintable(tree.stdoutText + tree.stderrText));
#endif

        // Opening for writing alone empties the installed prompt, and the marker text replaces it.
        // The marker can reach the model only if the program reads this very file.
        QFile plan(prefix + QStringLiteral("/share/corvena-studio/skills/stage-scene-plan.md"));
        QVERIFY(plan.open(QIODevice::WriteOnly));
        plan.write("Installed plan prompt.");
        // Closing flushes the buffered text to disk before the installed program is started to
        // read it.
        plan.close();
        test::TestHttpServer server;
        server.answer("/api/chat", test::ollamaChatAnswer(QStringLiteral(
                                       R"([{"title": "Hook", "headline": "Bees"}])")));
        qputenv("OLLAMA_HOST", server.baseUrl().toString().toUtf8());
        const CommandResult planned = run(prefix + QStringLiteral("/bin/corvena"),
                                          {QStringLiteral("plan"), QStringLiteral("bees")});
        // Unset before the first check, since a failing QCOMPARE returns from the function at once
        // and would leave the variable set for later tests.
        qunsetenv("OLLAMA_HOST");
        QCOMPARE(planned.exitCode, 0);
        QCOMPARE(server.requests().size(), 1);
        // The installed skill file, then the line that asks for the plan's language.
        const std::string system =
            test::chatMessages(server.requests().first())[0]["content"].get<std::string>();
        QVERIFY2(system.starts_with("Installed plan prompt.\nWrite every title,"), system.c_str());
    }

#ifdef CORVENA_ACCOUNTD_BUILT
    // systemd accepts the installed user unit. It finds a bare ExecStart name only on the
    // system's own binary folders, so a copy names the tree's binary by its full path.
    void userUnitVerifies() {
        const QString prefix = install();
        QVERIFY(!prefix.isEmpty());
        QFile unit(prefix + QStringLiteral("/lib/systemd/user/corvena-accountd.service"));
        QVERIFY(unit.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(unit.readAll());
        // The newlines on both sides make this match one whole line, so a unit that adds an
        // argument or a path to the command fails the next check instead of being rewritten in
        // part.
        const QString exec = QStringLiteral("\nExecStart=corvena-accountd\n");
        QVERIFY2(text.contains(exec), "the unit starts the installed program");
        text.replace(exec, QStringLiteral("\nExecStart=%1/bin/corvena-accountd\n").arg(prefix));
        const QString copy = m_env->root() + QStringLiteral("/corvena-accountd.service");
        QFile out(copy);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(text.toUtf8());
        out.close();

        // The user manager it simulates needs a runtime folder, which a CI machine may lack.
        const QString runtime = m_env->root() + QStringLiteral("/runtime");
        QVERIFY(QDir().mkpath(runtime));
        // qgetenv() gives a null array for a variable that is not set and an empty one for a
        // variable set to nothing. The isNull() test below relies on that to restore either state
        // exactly.
        const QByteArray previous = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
        const CommandResult verified =
            run(QStringLiteral("systemd-analyze"),
                {QStringLiteral("verify"), QStringLiteral("--user"), copy});
        if (previous.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", previous);
        // A complaint about the unit may come with exit code 0, so anything but white space on
        // standard error counts as a failure.
        QVERIFY2(verified.exitCode == 0 && verified.stderrText.trimmed().isEmpty(),
                 qPrintable(verified.stdoutText + verified.stderrText));
    }
#endif

    void installedCopyRendersTheSamplePlan() {
        const QString prefix = install();
        QVERIFY(!prefix.isEmpty());
        test::TestHttpServer server;
        server.close(); // no agent: the sample plan
        // Names the closed server's address explicitly, so that an Ollama running on the machine
        // is not the one asked.
        qputenv("OLLAMA_HOST", server.baseUrl().toString().toUtf8());
        const QString output = m_env->root() + QStringLiteral("/sample.mp4");
        // Rendering a whole video takes longer than the other commands, hence 600 seconds instead
        // of the default 180.
        const CommandResult made =
            run(prefix + QStringLiteral("/bin/corvena"),
                {QStringLiteral("make"), QStringLiteral("--sample"), QStringLiteral("-o"), output},
                600s);
        qunsetenv("OLLAMA_HOST");
        QVERIFY2(made.exitCode == 0, qPrintable(made.stderrText));
        const CommandResult probed =
            run(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("stream=codec_name,width,height:format=duration"),
                 QStringLiteral("-of"), QStringLiteral("json"), output});
        const Json probe = Json::parse(probed.stdoutText.toStdString());
        // The count is checked before the indexes below are used. The order matters too: the video
        // stream has to come first and the sound second.
        QCOMPARE(probe["streams"].size(), size_t(2));
        QCOMPARE(probe["streams"][0]["codec_name"].get<std::string>(), std::string("h264"));
        QCOMPARE(probe["streams"][0]["width"].get<int>(), 1920);
        QCOMPARE(probe["streams"][1]["codec_name"].get<std::string>(), std::string("aac"));
        // Five scenes of 23 seconds less four crossfades, longer where the narration is.
        QVERIFY(std::stod(probe["format"]["duration"].get<std::string>()) >= 20.5);
    }

    void debianPackageHoldsEveryFileAndDependency() {
        const QString out = m_env->root() + QStringLiteral("/package");
        const CommandResult packed =
            run(QStringLiteral("cpack"),
                {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                 QStringLiteral(CORVENA_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"), out},
                300s);
        QVERIFY2(packed.exitCode == 0, qPrintable(packed.stdoutText + packed.stderrText));
        const QStringList debs = QDir(out).entryList({QStringLiteral("*.deb")}, QDir::Files);
        // The folder belongs to this test alone, so exactly one package must be in it. This also
        // makes first() below valid.
        QCOMPARE(debs.size(), 1);
        const QString deb = out + QLatin1Char('/') + debs.first();

        // Asked for a single field, dpkg-deb prints only its value, and trimming removes the
        // newline at the end.
        const auto field = [&](const char* name) {
            return run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QLatin1String(name)})
                .stdoutText.trimmed();
        };
        QCOMPARE(field("Package"), QStringLiteral("corvena-studio"));
        QCOMPARE(field("Version"), QLatin1String(productVersion));
        QVERIFY(!field("Maintainer").isEmpty());
        const QStringList depends = field("Depends").split(QStringLiteral(", "));
        // Holds the bare package names: an entry such as "name (>= 1.2)" is cut at its first space
        // and leaves "name", so the checks below do not depend on version bounds.
        QStringList names;
        for (const QString& depend : depends)
            names << depend.section(QLatin1Char(' '), 0, 0);
        for (const char* needed : {"libqt6core6", "libqt6network6", "libqcoro6network0",
                                   "libsodium23", "ffmpeg", "espeak-ng", "xdg-utils",
                                   "fonts-dejavu-core", "fonts-material-design-icons-iconfont",
                                   "fonts-noto-color-emoji"})
            QVERIFY2(names.contains(QLatin1String(needed)), needed);
#ifdef CORVENA_STUDIO
        for (const char* needed : {"libqt6gui6", "libqt6widgets6", "qt6-qpa-plugins"})
            QVERIFY2(names.contains(QLatin1String(needed)), needed);
#endif
#ifdef CORVENA_ACCOUNTD_BUILT
        for (const char* needed : {"libqt6sql6", "libqt6sql6-sqlite", "cracklib-runtime"})
            QVERIFY2(names.contains(QLatin1String(needed)), needed);
#endif

        const QString listing =
            run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb}).stdoutText;
        // A line of the listing ends with the path. "./usr/bin/corvena" loses the six characters
        // of "./usr/" and becomes "bin/corvena", the form in which expectedFiles() gives its
        // paths.
        QStringList files;
        for (const QString& line : listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            files << line.section(QLatin1Char(' '), -1).mid(QStringLiteral("./usr/").size());
        for (const QString& path : expectedFiles())
            QVERIFY2(files.contains(path), qPrintable(path));
        QVERIFY2(files.filter(QStringLiteral("tst_")).isEmpty(), "no test programs");
    }
};

// Creates an application object without a GUI, so these tests run on a machine that has no
// display.
QTEST_GUILESS_MAIN(TestPackaging)
#include "tst_packaging.moc"
