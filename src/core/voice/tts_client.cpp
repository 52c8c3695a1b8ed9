/*
 * Turns a narration into a numbered clip by handing the text to VoiceSettings, adding only the
 * file name and an exception where no clip comes back; playback goes to the system's player
 * through the command runner.
 */
#include "tts_client.h"

#include "platform/command_runner.h"
#include "platform/errors.h"
#include "platform/media_folder.h"
#include "voice_settings.h"

namespace corvena {

TtsClient::TtsClient(CommandRunner& runner, VoiceSettings& voiceSettings, PlatformProfile profile,
                     int counter)
    : m_runner(runner)
    , m_voiceSettings(voiceSettings)
    , m_profile(profile)
    , m_counter(counter) {}

QCoro::Task<TtsClip> TtsClient::synthesize(QString text, QString voiceName) {
    // The number is taken before waiting so that calls in flight never share a file.
    const int number = m_counter++;
    // The path has no extension, because the voice source adds its own: with the counter at 3, the
    // system source writes narration_3.wav and the next call takes 4. A call that fails still uses
    // up its number.
    const QString basePath = workDir() + QStringLiteral("/narration_") + QString::number(number);
    const std::optional<VoiceClip> clip =
        co_await m_voiceSettings.synthesize(std::move(text), basePath, std::move(voiceName));
    if (!clip)
        throw TtsException(QStringLiteral("No narration was produced"));
    co_return TtsClip{clip->path, clip->voice, clip->bytes, clip->seconds};
}

QCoro::Task<QStringList> TtsClient::voices() {
    co_return co_await m_voiceSettings.voices();
}

bool TtsClient::play(const QString& path) {
    const CommandLine command = m_profile.play(path);
    return m_runner.spawn(command.program, command.arguments);
}

QString TtsClient::workDir() const {
    return ensureMediaFolder(m_profile);
}

} // namespace corvena
