#pragma once

#include "espeak_library.h"
#include "platform/platform_profile.h"
#include "voice_catalogue.h"
#include "voice_source.h"

namespace corvena {

// The operating system's speech synthesizer: free, offline, no key. A preview is spoken by its
// command; a render's narration on Linux by espeak-ng's library, which times every word.
class SystemVoiceSource final : public VoiceSource {
public:
    explicit SystemVoiceSource(PlatformProfile profile = PlatformProfile::host());

    QString id() const override { return QStringLiteral("system"); }
    QString label() const override { return m_profile.systemVoiceLabel(); }
    QString keyHint() const override { return {}; }
    bool needsKey() const override { return false; }
    bool timesWords() const override { return m_profile.kind() != PlatformProfile::Kind::windows; }

    QCoro::Task<QStringList> voices(CommandRunner& runner, QString key) override;
    QCoro::Task<std::optional<VoiceClip>> synthesize(CommandRunner& runner, QString text,
                                                     QString basePath, std::optional<QString> voice,
                                                     QString key) override;

    // The clip with its words' times and its length from its samples (Linux: espeak-ng's
    // library; Windows: the command, without times).
    QCoro::Task<std::optional<VoiceClip>> synthesizeTimed(CommandRunner& runner, QString text,
                                                          QString basePath,
                                                          std::optional<QString> voice);

    // The voices with their languages; empty where the tool does not tell languages (Windows)
    // or the listing fails.
    QCoro::Task<VoiceCatalogue> catalogue(CommandRunner& runner);

    // Whether the speech tool is found.
    QCoro::Task<bool> health(CommandRunner& runner);

private:
    PlatformProfile m_profile;
    EspeakLibrary m_library;
};

} // namespace corvena
