#pragma once

#include "platform/platform_profile.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace corvena {

class CommandRunner;
class VoiceSettings;

struct TtsClip {
    QString path;
    QString voice;
    qint64 bytes = 0;
    double seconds = 0;
};

// The studio's narration front: names the narration files in the media work folder, lists
// voices and plays a clip.
class TtsClient {
public:
    TtsClient(CommandRunner& runner, VoiceSettings& voiceSettings,
              PlatformProfile profile = PlatformProfile::host(), int counter = 0);

    // Throws TtsException "No narration was produced" for a blank text; other failures pass on.
    QCoro::Task<TtsClip> synthesize(QString text, QString voiceName);
    QCoro::Task<QStringList> voices();
    // Starts playback and returns at once.
    // Plays the file with the system's player; false, with the notice to show, when the player
    // cannot start.
    bool play(const QString& path);
    QString playerMissing() const { return m_profile.audioPlayerMissing(); }

    // Created (with any missing parents) every time it is asked for.
    QString workDir() const;

    VoiceSettings& voiceSettings() { return m_voiceSettings; }
    int counter() const { return m_counter; }

private:
    CommandRunner& m_runner;
    VoiceSettings& m_voiceSettings;
    PlatformProfile m_profile;
    int m_counter;
};

} // namespace corvena
