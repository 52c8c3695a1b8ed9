#include "system_voice_source.h"

#include "platform/command_runner.h"
#include "platform/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace corvena {

SystemVoiceSource::SystemVoiceSource(PlatformProfile profile)
    : m_profile(profile) {}

QCoro::Task<QStringList> SystemVoiceSource::voices(CommandRunner& runner, QString) {
    // A copy: the listing may finish after this source has gone (a closing view's question).
    const PlatformProfile profile = m_profile;
    CommandLine command = profile.listVoices();
    const CommandResult result =
        co_await runner.run(std::move(command.program), std::move(command.arguments));
    if (result.exitCode != 0)
        co_return QStringList();
    co_return profile.parseVoices(result.stdoutText);
}

QCoro::Task<VoiceCatalogue> SystemVoiceSource::catalogue(CommandRunner& runner) {
    if (m_profile.kind() == PlatformProfile::Kind::windows)
        co_return VoiceCatalogue();
    CommandLine command = m_profile.listVoices();
    try {
        const CommandResult result =
            co_await runner.run(std::move(command.program), std::move(command.arguments));
        if (result.exitCode == 0)
            co_return VoiceCatalogue::fromEspeakListing(result.stdoutText);
    } catch (...) {
        // No listing: every text keeps the chosen voice.
    }
    co_return VoiceCatalogue();
}

QCoro::Task<std::optional<VoiceClip>> SystemVoiceSource::synthesize(CommandRunner& runner,
                                                                    QString text, QString basePath,
                                                                    std::optional<QString> voice,
                                                                    QString) {
    if (text.trimmed().isEmpty())
        co_return std::nullopt;
    const QString chosen = voice.value_or(QString());
    const QString textPath = basePath + QStringLiteral(".txt");
    const QString wavPath = basePath + QStringLiteral(".wav");

    QFile textFile(textPath);
    if (!textFile.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        textFile.write(text.toUtf8()) < 0 || !textFile.flush())
        throw VoiceException(QStringLiteral("System voice failed: cannot write %1").arg(textPath));
    textFile.close();
    // A stale clip of an earlier run must not pass for this one.
    QFile::remove(wavPath);

    CommandLine command = m_profile.speak(chosen, textPath, wavPath);
    const bool windows = m_profile.kind() == PlatformProfile::Kind::windows;
    // Only locals after this wait: the source may be gone by then.
    const CommandResult result =
        co_await runner.run(std::move(command.program), std::move(command.arguments));
    const QFileInfo wav(wavPath);
    // espeak-ng exits 0 even when it could not write the file, so the file is checked too.
    const bool written = windows || (wav.isFile() && wav.size() > 0);
    if (result.exitCode != 0 || !written)
        throw VoiceException(QStringLiteral("System voice failed: ") + result.stderrText.trimmed());

    VoiceClip clip;
    clip.path = wavPath;
    clip.voice = chosen;
    clip.bytes = wav.isFile() ? wav.size() : 0;
    clip.seconds = co_await mediaDurationSeconds(runner, wavPath);
    co_return clip;
}

QCoro::Task<std::optional<VoiceClip>>
SystemVoiceSource::synthesizeTimed(CommandRunner& runner, QString text, QString basePath,
                                   std::optional<QString> voice) {
    if (m_profile.kind() == PlatformProfile::Kind::windows)
        co_return co_await synthesize(runner, std::move(text), std::move(basePath),
                                      std::move(voice), QString());
    if (text.trimmed().isEmpty())
        co_return std::nullopt;
    const QString chosen = voice.value_or(QString());
    const QString wavPath = basePath + QStringLiteral(".wav");
    // A stale clip of an earlier run must not pass for this one.
    QFile::remove(wavPath);
    // Only locals after this wait: the source may be gone by then.
    const EspeakLibrary::Speech speech = co_await m_library.speak(text, chosen);
    if (speech.samples.isEmpty())
        throw VoiceException(QStringLiteral("System voice failed: nothing was spoken"));
    const QByteArray bytes = EspeakLibrary::wav(speech);
    QSaveFile file(wavPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw VoiceException(QStringLiteral("System voice failed: cannot write %1").arg(wavPath));
    VoiceClip clip;
    clip.path = wavPath;
    clip.voice = chosen;
    clip.bytes = bytes.size();
    // The length from the samples themselves: no tool has to measure it.
    clip.seconds = speech.seconds();
    clip.words = speech.words;
    co_return clip;
}

QCoro::Task<bool> SystemVoiceSource::health(CommandRunner& runner) {
    co_return co_await runner.exists(m_profile.speechTool());
}

} // namespace corvena
