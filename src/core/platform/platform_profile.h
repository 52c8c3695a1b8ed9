#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace corvena {

// A program and its arguments, started without a shell.
struct CommandLine {
    QString program;
    QStringList arguments;

    bool operator==(const CommandLine&) const = default;
};

// Everything that differs by operating system, as data and pure functions. The product was drawn
// for Windows; the Windows profile is kept exact and tested on every host, the Linux profile is
// the one that runs here.
class PlatformProfile {
public:
    enum class Kind { windows, linuxDesktop };

    static PlatformProfile windows();
    static PlatformProfile linuxDesktop();
    // The profile of the running host.
    static PlatformProfile host();

    Kind kind() const { return m_kind; }
    QChar pathSeparator() const;

    // The child processes' PATH: the user's entries, then the folders where tools are usually
    // installed, each added unless already there.
    QString widenedPath(const QProcessEnvironment& environment) const;

    // Exits 0 exactly when the tool is found on PATH.
    CommandLine locate(const QString& tool) const;
    // Opens a file or an address with its default application.
    CommandLine open(const QString& pathOrUrl) const;
    // Shows a file in the file manager; revealFallback is tried when that fails (Linux only).
    CommandLine reveal(const QString& path) const;
    CommandLine revealFallback(const QString& path) const;
    CommandLine play(const QString& audioPath) const;
    // What to install when the player of play() cannot start.
    QString audioPlayerMissing() const;

    // System speech: speak a text file into a wave file, list the voices, and the tool whose
    // presence tells that speech works.
    CommandLine speak(const QString& voice, const QString& textPath, const QString& wavPath) const;
    CommandLine listVoices() const;
    QStringList parseVoices(const QString& listing) const;
    QString speechTool() const;
    QString systemVoiceLabel() const;
    // Texts that say where the work happens: "your Mac" in the product's first drawing,
    // "this computer" on Linux.
    QString localTooltip() const;
    QString voiceGalleryBody() const;
    // A detail text of the provider catalogue or the capability table as this host says it: the
    // tables were drawn for another desktop, so on Linux a text naming that desktop's speech
    // command names the speech tool that really runs. The Windows profile keeps every text.
    QString catalogueText(const QString& drawn) const;

    // Font files for FFmpeg's drawtext, in order of preference.
    QStringList fontCandidates() const;
    // The font files for a text in the language (as TextLanguage tells it: "ja", "ar", "hi"…),
    // best first: the script's own faces, then fontCandidates(). FFmpeg's drawtext takes one
    // file and falls back to nothing, so a Japanese headline needs a CJK face.
    QStringList fontCandidates(const QString& language) const;

    // The media work folder (not created here); see MediaFolder for making it.
    QString mediaFolderPath(const QProcessEnvironment& environment) const;

private:
    explicit PlatformProfile(Kind kind)
        : m_kind(kind) {}

    Kind m_kind;
};

} // namespace corvena
