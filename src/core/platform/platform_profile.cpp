/*
 * Builds the command lines, search path, file locations and user-facing texts that differ between
 * Windows and a Linux desktop. The methods choose by m_kind and return plain values: no process is
 * started and no file is opened or checked here, so running a command or testing a path is left to
 * the caller. Environment variables come in as an argument, which lets either profile be computed
 * for a made-up environment. Some results belong together and must come from the same profile: the
 * output of listVoices() goes into parseVoices(), and revealFallback() follows a failed reveal().
 */
#include "platform_profile.h"

#include <QRegularExpression>
#include <QUrl>

#include <unistd.h>

#include <algorithm>

namespace corvena {

namespace {

// Text inside a single-quoted PowerShell string: a quote is written twice. PowerShell also takes
// the typographic single quotes U+2018 to U+201B for "'", so they are doubled too.
QString psQuoted(const QString& text) {
    // The reserved size is only a starting capacity, as each quote adds one character: it's (4
    // characters) becomes it''s (5), which PowerShell reads back as it's. The enclosing quotes are
    // not added here; callers write them around the result.
    QString quoted;
    quoted.reserve(text.size());
    for (const QChar c : text) {
        quoted += c;
        if (c == QLatin1Char('\'') || (c.unicode() >= 0x2018 && c.unicode() <= 0x201B))
            quoted += c;
    }
    return quoted;
}

// -NoProfile keeps the user's profile scripts from running, since their output or errors would mix
// with the result. -Command has to stay last, because PowerShell takes everything after it as
// script text.
QStringList powershell(const QString& script, bool bypassPolicy = true) {
    QStringList arguments{QStringLiteral("-NoProfile")};
    if (bypassPolicy)
        arguments << QStringLiteral("-ExecutionPolicy") << QStringLiteral("Bypass");
    arguments << QStringLiteral("-Command") << script;
    return arguments;
}

QString fileUri(const QString& path) {
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

// xdg-open reads an argument starting with "-" as an option; a file URL never does.
QString safeOpenArgument(const QString& pathOrUrl) {
    // Only an absolute path is rewritten; a web address does not begin with "/" and passes through
    // unchanged.
    if (pathOrUrl.startsWith(QLatin1Char('/')))
        return fileUri(pathOrUrl);
    return pathOrUrl;
}

QString tempFolder(const QProcessEnvironment& environment, const QString& variable,
                   const QString& fallback) {
    // value() gives an empty string for an unset variable, so unset and set-but-empty both take
    // the fallback.
    const QString value = environment.value(variable);
    return value.isEmpty() ? fallback : value;
}

} // namespace

PlatformProfile PlatformProfile::windows() {
    return PlatformProfile(Kind::windows);
}

PlatformProfile PlatformProfile::linuxDesktop() {
    return PlatformProfile(Kind::linuxDesktop);
}

// Chosen at compile time: a build for anything but Windows gets the Linux profile.
PlatformProfile PlatformProfile::host() {
#ifdef Q_OS_WIN
    return windows();
#else
    return linuxDesktop();
#endif
}

QChar PlatformProfile::pathSeparator() const {
    return m_kind == Kind::windows ? QLatin1Char(';') : QLatin1Char(':');
}

QString PlatformProfile::widenedPath(const QProcessEnvironment& environment) const {
    const QString path = environment.value(QStringLiteral("PATH"));
    // The user's entries stay in front and in order, so their own version of a tool wins over one
    // in an added folder. Empty entries are dropped; on Linux an empty entry would mean the
    // current folder.
    QStringList pieces = path.split(pathSeparator(), Qt::SkipEmptyParts);
    QStringList extra;
    if (m_kind == Kind::windows) {
        extra << QStringLiteral("C:\\Windows\\System32");
        extra << (environment.contains(QStringLiteral("ProgramFiles"))
                      ? environment.value(QStringLiteral("ProgramFiles"))
                      : QStringLiteral("C:\\Program Files")) +
                     QStringLiteral("\\nodejs");
        const QString localAppData = environment.value(QStringLiteral("LOCALAPPDATA"));
        // Without this check an unset variable would give paths such as "\Programs\nodejs",
        // relative to the root of the current drive.
        if (!localAppData.isEmpty()) {
            extra << localAppData + QStringLiteral("\\Programs\\nodejs");
            extra << localAppData + QStringLiteral("\\Microsoft\\WinGet\\Links");
        }
        extra << QStringLiteral("C:\\ffmpeg\\bin");
        // The product's rule: a folder counts as present when PATH's text contains it.
        for (const QString& folder : extra) {
            // The test is made against the original PATH text, not against the growing list, and
            // it is case-sensitive.
            if (!path.contains(folder))
                pieces << folder;
        }
    } else {
        extra << QStringLiteral("/usr/local/bin") << QStringLiteral("/usr/bin")
              << QStringLiteral("/bin");
        const QString home = environment.value(QStringLiteral("HOME"));
        // With no HOME the entry would become "/.local/bin", a folder at the root of the file
        // system.
        if (!home.isEmpty())
            extra << home + QStringLiteral("/.local/bin");
        extra << QStringLiteral("/snap/bin");
        // On Linux whole entries are compared: "/bin" is inside "/usr/bin" as text.
        const QStringList present = pieces;
        // With PATH "/usr/bin:/bin" and HOME "/home/u" the result is
        // "/usr/bin:/bin:/usr/local/bin:/home/u/.local/bin:/snap/bin": the two known entries are
        // skipped and the others follow in the order of extra.
        for (const QString& folder : extra) {
            if (!present.contains(folder))
                pieces << folder;
        }
    }
    return pieces.join(pathSeparator());
}

CommandLine PlatformProfile::locate(const QString& tool) const {
    return m_kind == Kind::windows ? CommandLine{QStringLiteral("where"), {tool}}
                                   : CommandLine{QStringLiteral("which"), {tool}};
}

CommandLine PlatformProfile::open(const QString& pathOrUrl) const {
    // start is a command built into cmd, not a program, so it has to go through "cmd /c". It takes
    // a first quoted argument as a window title; the empty argument fills that place so that the
    // path is not mistaken for the title.
    if (m_kind == Kind::windows)
        return {QStringLiteral("cmd"),
                {QStringLiteral("/c"), QStringLiteral("start"), QString(), pathOrUrl}};
    return {QStringLiteral("xdg-open"), {safeOpenArgument(pathOrUrl)}};
}

CommandLine PlatformProfile::reveal(const QString& path) const {
    if (m_kind == Kind::windows)
        return {QStringLiteral("explorer"), {QStringLiteral("/select,"), path}};
    return {QStringLiteral("gdbus"),
            {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
             QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("--object-path"),
             QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("--method"),
             QStringLiteral("org.freedesktop.FileManager1.ShowItems"),
             QStringLiteral("['%1']").arg(
                 fileUri(path).replace(QLatin1Char('\''), QStringLiteral("%27"))),
             QStringLiteral("")}};
}

CommandLine PlatformProfile::revealFallback(const QString& path) const {
    // Opens the containing folder without selecting the file: "/home/u/a.mp4" gives "/home/u". For
    // "/a.mp4" the slash is at 0 and left(0) would be empty, so the root is named outright; a path
    // with no slash (-1) ends there too.
    const auto slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash > 0 ? path.left(slash) : QStringLiteral("/");
    return open(folder);
}

CommandLine PlatformProfile::play(const QString& audioPath) const {
    // PlaySync() returns only when the sound has ended, so the process lives as long as the
    // playback. With Play() PowerShell would exit at once and cut the sound off.
    if (m_kind == Kind::windows)
        return {QStringLiteral("powershell"),
                powershell(QStringLiteral("(New-Object Media.SoundPlayer '") + psQuoted(audioPath) +
                               QStringLiteral("').PlaySync()"),
                           false)};
    // -autoexit ends ffplay with the sound, the counterpart of PlaySync(); without it the process
    // would stay after the last sample. -nodisp keeps it from opening a window.
    return {QStringLiteral("ffplay"),
            {QStringLiteral("-nodisp"), QStringLiteral("-autoexit"), QStringLiteral("-loglevel"),
             QStringLiteral("quiet"), audioPath}};
}

QString PlatformProfile::audioPlayerMissing() const {
    if (m_kind == Kind::windows)
        return QStringLiteral("Windows PowerShell could not play the narration");
    return QStringLiteral("No audio player: install the ffmpeg package (its ffplay plays the "
                          "narration)");
}

CommandLine PlatformProfile::speak(const QString& voice, const QString& textPath,
                                   const QString& wavPath) const {
    // On both systems the spoken text is passed as a file, never on the command line, so its
    // length and its characters cannot disturb the command. An empty voice leaves the choice to
    // the synthesizer's default.
    if (m_kind == Kind::windows) {
        QString script = QStringLiteral("Add-Type -AssemblyName System.Speech; $s = New-Object "
                                        "System.Speech.Synthesis.SpeechSynthesizer; ");
        if (!voice.isEmpty())
            script += QStringLiteral("$s.SelectVoice('") + psQuoted(voice) + QStringLiteral("'); ");
        // -Raw reads the file as one string rather than an array of lines, and -LiteralPath keeps
        // "[" and "]" in a path from acting as wildcards. Dispose() comes last because it closes
        // the wave file. Each value placed between single quotes has to go through psQuoted().
        script += QStringLiteral("$s.SetOutputToWaveFile('") + psQuoted(wavPath) +
                  QStringLiteral("'); $t = Get-Content -Raw -LiteralPath '") + psQuoted(textPath) +
                  QStringLiteral("'; $s.Speak($t); $s.Dispose()");
        return {QStringLiteral("powershell"), powershell(script)};
    }
    QStringList arguments;
    if (!voice.isEmpty())
        arguments << QStringLiteral("-v") << voice;
    arguments << QStringLiteral("-f") << textPath << QStringLiteral("-w") << wavPath;
    return {QStringLiteral("espeak-ng"), arguments};
}

CommandLine PlatformProfile::listVoices() const {
    // The two listings differ in form: Windows prints one bare name per line, espeak-ng a table
    // with a header. parseVoices() relies on exactly these forms.
    if (m_kind == Kind::windows)
        return {QStringLiteral("powershell"),
                powershell(QStringLiteral(
                    "Add-Type -AssemblyName System.Speech; (New-Object "
                    "System.Speech.Synthesis.SpeechSynthesizer).GetInstalledVoices() | "
                    "ForEach-Object { $_.VoiceInfo.Name }"))};
    return {QStringLiteral("espeak-ng"), {QStringLiteral("--voices")}};
}

QStringList PlatformProfile::parseVoices(const QString& listing) const {
    static const QRegularExpression lineBreak(QStringLiteral("\r?\n"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QList<std::pair<int, QString>> voices;
    for (const QString& raw : listing.split(lineBreak)) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        if (m_kind == Kind::windows) {
            // Every Windows voice gets the same priority, so the stable sort below leaves them in
            // the order listed. The whole line is the name, blanks included.
            voices.append({0, line});
            continue;
        }
        // "Pty Language Age/Gender VoiceName File Other Languages": the fourth column, whose
        // blanks espeak-ng prints as "_" but only accepts back as blanks.
        const QStringList columns = line.split(blanks);
        bool numbered = false;
        // The line was trimmed first, as a leading blank would make an empty first column and
        // shift the rest. A row "5 en-gb --/M English_(Great_Britain) gmw/en" gives priority 5 and
        // the name "English (Great Britain)".
        const int priority = columns.value(0).toInt(&numbered);
        // Drops the header, whose "Pty" is not a number, and guards columns[3] below against short
        // rows.
        if (!numbered || columns.size() < 4)
            continue;
        voices.append({priority, QString(columns[3]).replace(QLatin1Char('_'), QLatin1Char(' '))});
    }
    // The preferred voices (espeak-ng's lower priority numbers, English among them) come first,
    // since a voice that is not found is replaced by the first one listed.
    std::stable_sort(voices.begin(), voices.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList names;
    for (const auto& voice : voices)
        names << voice.second;
    return names;
}

// Must name the same program that speak() and listVoices() start, since its presence is taken as
// the sign that speech works.
QString PlatformProfile::speechTool() const {
    return m_kind == Kind::windows ? QStringLiteral("powershell") : QStringLiteral("espeak-ng");
}

QString PlatformProfile::systemVoiceLabel() const {
    return m_kind == Kind::windows ? QStringLiteral("System voice (Windows, free & offline)")
                                   : QStringLiteral("System voice (espeak-ng, free & offline)");
}

QString PlatformProfile::localTooltip() const {
    return m_kind == Kind::windows
               ? QStringLiteral("Everything runs on your Mac — no cloud, no API keys, no cost")
               : QStringLiteral(
                     "Everything runs on this computer — no cloud, no API keys, no cost");
}

QString PlatformProfile::voiceGalleryBody() const {
    const QString where =
        m_kind == Kind::windows ? QStringLiteral("your Mac") : QStringLiteral("this computer");
    return QStringLiteral(
               "Select a scene and use “Generate narration” in the inspector — the voice "
               "is synthesized on %1 and baked into the render.")
        .arg(where);
}

QString PlatformProfile::catalogueText(const QString& drawn) const {
    if (m_kind == Kind::windows)
        return drawn;
    // Texts are matched whole and exactly, so rewording an entry in the tables without changing it
    // here lets the old text through on Linux.
    if (drawn == QStringLiteral("macOS say · on-device") ||
        drawn == QStringLiteral("macOS say · :8765"))
        return QStringLiteral("espeak-ng · on-device");
    // Apple's GPU stack does not exist here; local diffusion on Linux runs on these.
    if (drawn == QStringLiteral("MLX / Metal"))
        return QStringLiteral("CUDA / Vulkan");
    return drawn;
}

QStringList PlatformProfile::fontCandidates() const {
    if (m_kind == Kind::windows)
        return {QStringLiteral("C:\\Windows\\Fonts\\arial.ttf"),
                QStringLiteral("C:\\Windows\\Fonts\\segoeui.ttf"),
                QStringLiteral("C:\\Windows\\Fonts\\tahoma.ttf")};
    // The same face can be installed in different folders depending on the distribution, hence the
    // repeated Liberation and Noto names. The files may be absent; the caller has to look for the
    // first that exists.
    return {QStringLiteral("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"),
            QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"),
            QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
            QStringLiteral("/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf"),
            QStringLiteral("/usr/share/fonts/opentype/noto/NotoSans-Regular.ttf")};
}

QStringList PlatformProfile::fontCandidates(const QString& language) const {
    QStringList own;
    // The language is compared exactly: "ja" finds its faces, while "ja-JP" or an unlisted
    // language gets just the general list.
    if (m_kind == Kind::windows) {
        const QString fonts = QStringLiteral("C:\\Windows\\Fonts\\");
        if (language == QLatin1String("ja"))
            own << fonts + QStringLiteral("YuGothM.ttc") << fonts + QStringLiteral("msgothic.ttc");
        else if (language == QLatin1String("zh"))
            own << fonts + QStringLiteral("msyh.ttc") << fonts + QStringLiteral("simsun.ttc");
        else if (language == QLatin1String("ko"))
            own << fonts + QStringLiteral("malgun.ttf");
        else if (QStringList{"hi", "mr", "ne", "bn", "pa", "gu", "or", "ta", "te", "kn", "ml", "si"}
                     .contains(language))
            own << fonts + QStringLiteral("Nirmala.ttf");
        return own + fontCandidates();
    }
    // The file of each script's Noto face (fonts-noto-core, fonts-noto-cjk). Arabic and Hebrew
    // take DejaVu Sans first: it has their letters and Latin ones and digits besides (a headline
    // such as "AI يغير…"), which Noto's Arabic and Hebrew faces lack.
    static const QString dejaVu = QStringLiteral("truetype/dejavu/DejaVuSans.ttf");
    // The order of the rows is the order of preference for a language named in several of them, so
    // the DejaVu row has to stay above the Arabic and Hebrew Noto rows.
    static const QList<std::pair<QStringList, QString>> faces{
        {{"ja", "zh", "ko"}, "opentype/noto/NotoSansCJK-Regular.ttc"},
        {{"ar", "fa", "ur", "he"}, dejaVu},
        {{"ar", "fa", "ur"}, "truetype/noto/NotoSansArabic-Regular.ttf"},
        {{"he"}, "truetype/noto/NotoSansHebrew-Regular.ttf"},
        {{"hi", "mr", "ne"}, "truetype/noto/NotoSansDevanagari-Regular.ttf"},
        {{"bn"}, "truetype/noto/NotoSansBengali-Regular.ttf"},
        {{"pa"}, "truetype/noto/NotoSansGurmukhi-Regular.ttf"},
        {{"gu"}, "truetype/noto/NotoSansGujarati-Regular.ttf"},
        {{"or"}, "truetype/noto/NotoSansOriya-Regular.ttf"},
        {{"ta"}, "truetype/noto/NotoSansTamil-Regular.ttf"},
        {{"te"}, "truetype/noto/NotoSansTelugu-Regular.ttf"},
        {{"kn"}, "truetype/noto/NotoSansKannada-Regular.ttf"},
        {{"ml"}, "truetype/noto/NotoSansMalayalam-Regular.ttf"},
        {{"si"}, "truetype/noto/NotoSansSinhala-Regular.ttf"},
        {{"th"}, "truetype/noto/NotoSansThai-Regular.ttf"},
        {{"lo"}, "truetype/noto/NotoSansLao-Regular.ttf"},
        {{"km"}, "truetype/noto/NotoSansKhmer-Regular.ttf"},
        {{"my"}, "truetype/noto/NotoSansMyanmar-Regular.ttf"},
        {{"ka"}, "truetype/noto/NotoSansGeorgian-Regular.ttf"},
        {{"hy"}, "truetype/noto/NotoSansArmenian-Regular.ttf"},
        {{"am"}, "truetype/noto/NotoSansEthiopic-Regular.ttf"},
    };
    // The loop goes on after a match to collect every row: "ar" gives DejaVu Sans, then Noto Sans
    // Arabic, then the general list, in which DejaVu Sans appears a second time.
    for (const auto& [languages, file] : faces) {
        if (languages.contains(language))
            own << QStringLiteral("/usr/share/fonts/") + file;
    }
    return own + fontCandidates();
}

QString PlatformProfile::mediaFolderPath(const QProcessEnvironment& environment) const {
    if (m_kind == Kind::windows)
        return tempFolder(environment, QStringLiteral("TEMP"),
                          QStringLiteral("C:\\Windows\\Temp")) +
               QStringLiteral("/corvena-media");
    QString temp = tempFolder(environment, QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
    // Trailing slashes are cut so that "/var/tmp//" gives "/var/tmp/corvena-media-1000" for user
    // 1000; the size check keeps a lone "/" from becoming empty.
    while (temp.size() > 1 && temp.endsWith(QLatin1Char('/')))
        temp.chop(1);
    // The user id gives each user a folder of their own, as /tmp is shared and a folder made by
    // one user with mode 0700 would shut out the others.
    return temp + QStringLiteral("/corvena-media-") + QString::number(::getuid());
}

} // namespace corvena
