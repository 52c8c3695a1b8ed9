/*
 * Checks the command lines, search paths and texts that PlatformProfile gives for Windows and for
 * the Linux desktop, then the private media folder made by ensureMediaFolder. The profiles only
 * describe commands as a program with arguments, so the Windows cases are compared as data and no
 * PowerShell is run. Environments are passed in as values, which keeps the PATH results
 * independent of the machine. The media folder test does touch the disk, inside an isolated
 * environment.
 */
#include "platform/errors.h"
#include "platform/media_folder.h"
#include "platform/platform_profile.h"
#include "support/isolated_environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <unistd.h>

using namespace corvena;

namespace {

// Starts from an empty environment, so a variable missing from the map is truly unset and the
// host's own PATH can't slip in.
QProcessEnvironment environment(const QMap<QString, QString>& values) {
    QProcessEnvironment env;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        env.insert(it.key(), it.value());
    return env;
}

} // namespace

using Vars = QMap<QString, QString>;

class TestPlatformProfile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void windowsWidenedPath_data() {
        QTest::addColumn<Vars>("vars");
        QTest::addColumn<QString>("path");
        // The empty entry between the two semicolons is dropped, and System32 is not added again
        // because PATH already has it. The missing folders go at the end, so the user's own
        // entries are searched first.
        QTest::newRow("example")
            << Vars{{"PATH", "C:\\Tools;;C:\\Windows\\System32"},
                    {"ProgramFiles", "C:\\Program Files"}}
            << "C:\\Tools;C:\\Windows\\System32;C:\\Program Files\\nodejs;C:\\ffmpeg\\bin";
        // With nothing set, the program folder falls back to C:\Program Files.
        QTest::newRow("no PATH")
            << Vars{} << "C:\\Windows\\System32;C:\\Program Files\\nodejs;C:\\ffmpeg\\bin";
        // The comparison respects letter case: c:\windows\system32 does not count as
        // C:\Windows\System32, so the second spelling is added as well.
        QTest::newRow("other letter case")
            << Vars{{"PATH", "c:\\windows\\system32"}, {"ProgramFiles", "D:\\Apps"}}
            << "c:\\windows\\system32;C:\\Windows\\System32;D:\\Apps\\nodejs;C:\\ffmpeg\\bin";
        // The fallback is for an unset variable. One that is set but empty is used as it is, which
        // leaves just \nodejs.
        QTest::newRow("empty ProgramFiles")
            << Vars{{"PATH", "C:\\A"}, {"ProgramFiles", ""}}
            << "C:\\A;C:\\Windows\\System32;\\nodejs;C:\\ffmpeg\\bin";
        // An empty LOCALAPPDATA is treated like a missing one, and its two folders are left out.
        QTest::newRow("empty LOCALAPPDATA")
            << Vars{{"ProgramFiles", "C:\\PF"}, {"LOCALAPPDATA", ""}}
            << "C:\\Windows\\System32;C:\\PF\\nodejs;C:\\ffmpeg\\bin";
        // Duplicates already in PATH are kept, since the check concerns the added folders alone.
        // The two folders under LOCALAPPDATA come between nodejs and ffmpeg.
        QTest::newRow("LOCALAPPDATA")
            << Vars{{"PATH", "C:\\A;C:\\A"},
                    {"ProgramFiles", "C:\\PF"},
                    {"LOCALAPPDATA", "C:\\U\\L"}}
            << "C:\\A;C:\\A;C:\\Windows\\System32;C:\\PF\\nodejs;C:\\U\\L\\Programs\\nodejs;"
               "C:\\U\\L\\Microsoft\\WinGet\\Links;C:\\ffmpeg\\bin";
        // An entry that merely begins with a wanted folder counts as having it: bin64 hides
        // C:\ffmpeg\bin, and System32\x hides System32.
        QTest::newRow("longer folder counts as present")
            << Vars{{"PATH", "C:\\ffmpeg\\bin64;C:\\Windows\\System32\\x"},
                    {"ProgramFiles", "C:\\PF"}}
            << "C:\\ffmpeg\\bin64;C:\\Windows\\System32\\x;C:\\PF\\nodejs";
    }
    void windowsWidenedPath() {
        // QFETCH is a macro, and the comma in QMap<QString, QString> would split its argument,
        // hence the alias Vars.
        QFETCH(Vars, vars);
        QFETCH(QString, path);
        QCOMPARE(PlatformProfile::windows().widenedPath(environment(vars)), path);
    }

    void linuxWidenedPathComparesWholeEntries() {
        const PlatformProfile desktop = PlatformProfile::linuxDesktop();
        // /bin is added although /usr/bin contains that text, which matching by substring would
        // miss. The empty entry is dropped, and /usr/bin and /usr/local/bin keep the places they
        // had.
        QCOMPARE(
            desktop.widenedPath(
                environment({{"PATH", "/opt/x:/usr/bin::/usr/local/bin"}, {"HOME", "/home/ana"}})),
            QStringLiteral("/opt/x:/usr/bin:/usr/local/bin:/bin:/home/ana/.local/bin:/snap/bin"));
        // Without HOME there is no .local/bin entry, instead of one built on an empty folder.
        QCOMPARE(desktop.widenedPath(environment({})),
                 QStringLiteral("/usr/local/bin:/usr/bin:/bin:/snap/bin"));
    }

    void windowsCommandLines() {
        const PlatformProfile windows = PlatformProfile::windows();
        // Shared by speak and listVoices; play passes a shorter list without the execution policy.
        const QStringList prefix{"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command"};
        // The order inside the script matters: the voice and the output file are set before Speak,
        // and Dispose then releases the wave file. The narration is read from a file, so its
        // wording needs no quoting, and -LiteralPath keeps brackets in a path from acting as
        // wildcards.
        QCOMPARE(
            windows.speak(QStringLiteral("Microsoft Zira Desktop"), "C:\\t\\n.txt", "C:\\t\\n.wav"),
            (CommandLine{"powershell",
                         prefix +
                             QStringList{"Add-Type -AssemblyName System.Speech; $s = New-Object "
                                         "System.Speech.Synthesis.SpeechSynthesizer; "
                                         "$s.SelectVoice('Microsoft Zira Desktop'); "
                                         "$s.SetOutputToWaveFile('C:\\t\\n.wav'); "
                                         "$t = Get-Content -Raw -LiteralPath 'C:\\t\\n.txt'; "
                                         "$s.Speak($t); $s.Dispose()"}}));
        // Quotes are doubled in the voice name and in both paths; no voice leaves out SelectVoice.
        QCOMPARE(
            windows.speak(QString(), "C:\\Users\\O'Brien\\n.txt", "C:\\Users\\O'Brien\\n.wav"),
            (CommandLine{
                "powershell",
                prefix + QStringList{"Add-Type -AssemblyName System.Speech; $s = New-Object "
                                     "System.Speech.Synthesis.SpeechSynthesizer; "
                                     "$s.SetOutputToWaveFile('C:\\Users\\O''Brien\\n.wav'); "
                                     "$t = Get-Content -Raw -LiteralPath "
                                     "'C:\\Users\\O''Brien\\n.txt'; $s.Speak($t); $s.Dispose()"}}));
        QVERIFY(windows.speak("Anna's voice", "a", "b")
                    .arguments.last()
                    .contains("$s.SelectVoice('Anna''s voice'); "));
        // Prints one voice name per line, the form that parseVoices takes apart further down.
        QCOMPARE(
            windows.listVoices(),
            (CommandLine{
                "powershell",
                prefix +
                    QStringList{"Add-Type -AssemblyName System.Speech; (New-Object "
                                "System.Speech.Synthesis.SpeechSynthesizer)"
                                ".GetInstalledVoices() | ForEach-Object { $_.VoiceInfo.Name }"}}));
        // PlaySync returns when the sound has ended, so the process lives as long as the playback.
        QCOMPARE(
            windows.play("C:\\m\\O'Brien.wav"),
            (CommandLine{"powershell",
                         {"-NoProfile", "-Command",
                          "(New-Object Media.SoundPlayer 'C:\\m\\O''Brien.wav').PlaySync()"}}));
        QCOMPARE(windows.locate("ffmpeg"), (CommandLine{"where", {"ffmpeg"}}));
        // start takes a first quoted argument as a window title, so an empty title goes before the
        // path.
        QCOMPARE(windows.open("C:\\r\\a.mp4"),
                 (CommandLine{"cmd", {"/c", "start", "", "C:\\r\\a.mp4"}}));
        QCOMPARE(windows.reveal("C:\\r\\a.mp4"),
                 (CommandLine{"explorer", {"/select,", "C:\\r\\a.mp4"}}));
        // Lines end in \r\n here. Names are trimmed, which also removes the \r, and blank lines
        // are dropped.
        QCOMPARE(
            windows.parseVoices("Microsoft David Desktop\r\n\r\n  Microsoft Zira Desktop \r\n"),
            (QStringList{"Microsoft David Desktop", "Microsoft Zira Desktop"}));
        QCOMPARE(windows.systemVoiceLabel(),
                 QStringLiteral("System voice (Windows, free & offline)"));
        QCOMPARE(windows.speechTool(), QStringLiteral("powershell"));
        QCOMPARE(windows.localTooltip(),
                 QStringLiteral("Everything runs on your Mac — no cloud, no API keys, no cost"));
        QVERIFY(windows.voiceGalleryBody().contains(QStringLiteral("synthesized on your Mac")));
    }

    // PowerShell also ends a single-quoted string at the typographic single quotes; each is
    // doubled like "'", so a folder named O’Brien stays inside its string.
    void windowsQuotesTypographicSingleQuotes_data() {
        QTest::addColumn<QString>("quote");
        QTest::newRow("apostrophe") << QStringLiteral("'");
        // The typographic quotes are given by code point because they are hard to tell apart in
        // source text.
        QTest::newRow("left single") << QString(QChar(0x2018));
        QTest::newRow("right single") << QString(QChar(0x2019));
        QTest::newRow("low single") << QString(QChar(0x201A));
        QTest::newRow("reversed single") << QString(QChar(0x201B));
    }
    void windowsQuotesTypographicSingleQuotes() {
        QFETCH(QString, quote);
        const PlatformProfile windows = PlatformProfile::windows();
        const QString folder = QStringLiteral("C:\\Users\\O") + quote + QStringLiteral("Brien");
        // The quote is doubled as the same character, not replaced by a plain apostrophe, so
        // PowerShell reads the original folder name back.
        const QString doubled =
            QStringLiteral("C:\\Users\\O") + quote + quote + QStringLiteral("Brien");
        QVERIFY(windows.play(folder + "\\a.wav")
                    .arguments.last()
                    .contains("SoundPlayer '" + doubled + "\\a.wav')"));
        // The script is the last argument. One call covers the three places where outside text
        // enters it: the voice, the output path and the text path.
        const QString script =
            windows.speak("Anna" + quote + "s", folder + "\\n.txt", folder + "\\n.wav")
                .arguments.last();
        QVERIFY(script.contains("SelectVoice('Anna" + quote + quote + "s')"));
        QVERIFY(script.contains("SetOutputToWaveFile('" + doubled + "\\n.wav')"));
        QVERIFY(script.contains("-LiteralPath '" + doubled + "\\n.txt'"));
    }

    void linuxCommandLines() {
        const PlatformProfile desktop = PlatformProfile::linuxDesktop();
        QCOMPARE(desktop.speak("en-us", "/m/n.txt", "/m/n.wav"),
                 (CommandLine{"espeak-ng", {"-v", "en-us", "-f", "/m/n.txt", "-w", "/m/n.wav"}}));
        // An empty voice drops -v together with its value, so espeak-ng uses its default voice.
        QCOMPARE(desktop.speak("", "/m/n.txt", "/m/n.wav"),
                 (CommandLine{"espeak-ng", {"-f", "/m/n.txt", "-w", "/m/n.wav"}}));
        // -autoexit makes ffplay quit at the end of the file; without it the process would stay
        // after the sound.
        QCOMPARE(
            desktop.play("/m/a.wav"),
            (CommandLine{"ffplay", {"-nodisp", "-autoexit", "-loglevel", "quiet", "/m/a.wav"}}));
        QCOMPARE(desktop.locate("ffmpeg"), (CommandLine{"which", {"ffmpeg"}}));
        // A local path becomes a file URL, with the space encoded as %20, while an address that
        // already has a scheme passes through unchanged below.
        QCOMPARE(desktop.open("/r/-x y.mp4"), (CommandLine{"xdg-open", {"file:///r/-x%20y.mp4"}}));
        QCOMPARE(desktop.open("https://example.com/a"),
                 (CommandLine{"xdg-open", {"https://example.com/a"}}));
        // mid(8) skips the fixed leading arguments. The path sits in a list text with single
        // quotes around it, so an apostrophe has to be encoded as %27 or it would end the string
        // early.
        QCOMPARE(desktop.reveal("/r/O'Brien.mp4").arguments.mid(8),
                 (QStringList{"['file:///r/O%27Brien.mp4']", ""}));
        // The fallback opens the folder holding the file, here /r for /r/a.mp4, and does not
        // select the file.
        QCOMPARE(desktop.revealFallback("/r/a.mp4"), (CommandLine{"xdg-open", {"file:///r"}}));
        // The heading and the blank line give no voice, and underscores in names become spaces.
        // The result does not follow the listing: English (Great Britain) comes first although
        // Afrikaans is listed above it.
        QCOMPARE(
            desktop.parseVoices(
                "Pty Language       Age/Gender VoiceName          File                 Other "
                "Languages\n"
                " 5  af              --/M      Afrikaans          gmw/af\n"
                " 2  en-gb           --/M      English_(Great_Britain) gmw/en          (en 2)\n\n"),
            (QStringList{"English (Great Britain)", "Afrikaans"}));
        QCOMPARE(desktop.systemVoiceLabel(),
                 QStringLiteral("System voice (espeak-ng, free & offline)"));
        QCOMPARE(
            desktop.localTooltip(),
            QStringLiteral("Everything runs on this computer — no cloud, no API keys, no cost"));
        QCOMPARE(
            desktop.voiceGalleryBody(),
            QStringLiteral("Select a scene and use “Generate narration” in the inspector — the "
                           "voice is synthesized on this computer and baked into the render."));
    }

    void mediaFolderIsPrivate() {
        test::IsolatedEnvironment env;
        const PlatformProfile desktop = PlatformProfile::linuxDesktop();
        // The user id in the name gives users who share a temp folder separate media folders.
        const QString expected =
            env.tempDir() + QStringLiteral("/corvena-media-") + QString::number(::getuid());
        QCOMPARE(ensureMediaFolder(desktop), expected);
        // Qt's permission flags use one hex digit per class of user, so 0x0077 selects the group
        // and other digits; this is not an octal mode.
        QCOMPARE(QFileInfo(expected).permissions() & 0x0077,
                 QFile::Permissions());                 // nothing for group/others
        QCOMPARE(ensureMediaFolder(desktop), expected); // again: already there

        // Opens the existing folder to everybody, so the next call has to tighten the permissions
        // and not just accept what it finds.
        QFile::setPermissions(expected, QFile::Permissions(0x7777));
        ensureMediaFolder(desktop);
        QCOMPARE(QFileInfo(expected).permissions() & 0x0077, QFile::Permissions());

        // A link planted in its place is refused.
        QDir(expected).removeRecursively();
        // The link points to a real folder that exists, so the refusal can't be put down to a
        // dangling target. The old folder had to be removed first, because a link can't be created
        // over an existing name.
        QDir().mkpath(env.root() + QStringLiteral("/elsewhere"));
        QVERIFY(QFile::link(env.root() + QStringLiteral("/elsewhere"), expected));
        QVERIFY_THROWS_EXCEPTION(ServiceError, ensureMediaFolder(desktop));
    }
};

QTEST_GUILESS_MAIN(TestPlatformProfile)
#include "tst_platform_profile.moc"
