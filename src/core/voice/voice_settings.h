#pragma once

#include "eleven_labs_voice_source.h"
#include "local_voice_source.h"
#include "platform/errors.h"
#include "platform/lifetime.h"
#include "system_voice_source.h"

#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvena {

class CommandRunner;
class Preferences;
class SecretBox;

// The selected voice failed a narration that does not fall back by itself: a render then
// narrates the whole video again in the system voice, or fails, as the user chose.
class VoiceSourceFailed : public VoiceException {
public:
    VoiceSourceFailed(QString sourceLabel, QString reason)
        : VoiceException(std::move(reason))
        , m_sourceLabel(std::move(sourceLabel)) {}
    const QString& sourceLabel() const { return m_sourceLabel; }

private:
    QString m_sourceLabel;
};

// Which voice source speaks the narration, each source's key and voice name; the one door
// through which narration is synthesized. Reads the preferences once, on first use; afterwards
// changes memory first and the store second.
class VoiceSettings {
public:
    VoiceSettings(Preferences& preferences, SecretBox& secrets, CommandRunner& runner,
                  PlatformProfile profile = PlatformProfile::host(),
                  QString elevenLabsBaseUrl = ElevenLabsVoiceSource::baseUrlFromEnvironment());
    ~VoiceSettings();

    // Reads the store the first time; never fails.
    void load();
    bool loaded() const { return m_loaded; }

    const std::vector<std::unique_ptr<VoiceSource>>& sources() const { return m_sources; }
    SystemVoiceSource& systemSource() const { return *m_system; }
    LocalVoiceSource& localSource() const { return *m_local; }
    const QString& selectedId() const { return m_selectedId; }
    VoiceSource& selected() const;
    QString keyFor(const QString& sourceId) const { return m_keys.value(sourceId); }
    // The stored keys exist but cannot be decrypted (the key file is missing or damaged); keyFor
    // then gives "" for every source until a key is set again.
    bool keysUnreadable() const { return m_keysUnreadable; }
    QString voiceNameFor(const QString& sourceId) const { return m_voiceNames.value(sourceId); }
    // The local voice server's address ("" until one is set: the source's default).
    QString serverAddress() const { return m_serverAddress; }

    // The selected source's voices; empty on any failure.
    QCoro::Task<QStringList> voices();
    // The same, or throws the source's failure (no key, the service's answer).
    QCoro::Task<QStringList> voicesOrThrow();

    // The local voice server's voices, whichever source is selected; empty when it lists none.
    QCoro::Task<QStringList> localVoices();

    // The clip, none for a blank text, or throws. Another source that fails falls back to the
    // system voice with its default voice.
    QCoro::Task<std::optional<VoiceClip>> synthesize(QString text, QString basePath,
                                                     QString voiceName);

    // A narration or a piece of one, synthesised on its own (a sentence).
    struct Piece {
        QString narration; // the whole narration: its language chooses the system voice
        bool first = true; // only the first piece tells the voice choice observer
        // Throw VoiceSourceFailed instead of speaking in the system voice when the selected
        // source fails: a render chooses one voice for the whole video.
        bool fallsBack = true;
        bool systemOnly = false; // the system voice speaks, whatever source is selected
        bool timed = false;      // the system voice tells its words' times (a render's)
    };
    QCoro::Task<std::optional<VoiceClip>> synthesize(QString text, QString basePath,
                                                     QString voiceName, Piece piece);

    // Told whenever the system voice speaks a text in another voice than the chosen one (one of
    // the text's language), or cannot, since no installed voice speaks that language, with a
    // line for the user that says so. Every such text is told; listeners say it once.
    void setVoiceChoiceObserver(
        std::function<void(const VoiceCatalogue::Choice& choice, const QString& message)>
            observer) {
        m_choiceObserver = std::move(observer);
    }
    // The system voices and their languages, listed once (a failed listing is tried again).
    QCoro::Task<VoiceCatalogue> catalogue();

    // Told (with the failed source's error) whenever the system voice speaks instead of the
    // selected one. The application stays silent; the command line warns.
    void setFallbackObserver(std::function<void(const QString& reason)> observer) {
        m_fallbackObserver = std::move(observer);
    }

    // Throw ServiceError when the store cannot be written.
    void setKey(const QString& sourceId, const QString& key);
    void setSource(const QString& sourceId);
    void setServerAddress(const QString& address);
    // Whether a render whose selected voice fails is narrated whole by the system voice
    // (the default) or fails.
    bool fallsBackToSystem() const { return m_fallsBackToSystem; }
    void setFallsBackToSystem(bool fallsBack);
    // The voice a render speaks with: the system voice when it fell back.
    VoiceSource& speaking(bool systemOnly) const {
        return systemOnly ? static_cast<VoiceSource&>(*m_system) : selected();
    }

private:
    // The system voice speaking the text: in the chosen voice when it speaks the text's
    // language, else in one that does.
    QCoro::Task<std::optional<VoiceClip>> speakSystem(QString text, QString basePath, QString voice,
                                                      Piece piece);

    Preferences& m_preferences;
    SecretBox& m_secrets;
    CommandRunner& m_runner;
    std::vector<std::unique_ptr<VoiceSource>> m_sources;
    SystemVoiceSource* m_system;
    LocalVoiceSource* m_local;
    QString m_serverAddress;
    bool m_fallsBackToSystem = true;
    QString m_selectedId = QStringLiteral("system");
    QMap<QString, QString> m_keys;
    bool m_keysUnreadable = false;
    QMap<QString, QString> m_voiceNames;
    bool m_loaded = false;
    std::function<void(const QString&)> m_fallbackObserver;
    std::function<void(const VoiceCatalogue::Choice&, const QString&)> m_choiceObserver;
    std::optional<VoiceCatalogue> m_catalogue;
    Lifetime m_lifetime; // last: it ends first, before the sources it would otherwise use
};

} // namespace corvena
