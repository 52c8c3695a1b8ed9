/*
 * Declares a voice source that keeps the voice ids it has learned between calls, so that a listing
 * can serve later syntheses. The address and deadlines are fixed at construction, and the key is
 * passed with each call and not stored.
 */
#pragma once

#include "platform/http.h"
#include "platform/lifetime.h"
#include "voice_source.h"

#include <QList>
#include <QProcessEnvironment>

#include <chrono>
#include <utility>

namespace corvena {

// The ElevenLabs text-to-speech service; needs an API key.
class ElevenLabsVoiceSource final : public VoiceSource {
public:
    static constexpr const char* defaultBaseUrl = "https://api.elevenlabs.io";
    static constexpr const char* keyPage = "https://elevenlabs.io/app/settings/api-keys";

    // The base is CORVENA_ELEVENLABS_URL when set.
    static QString baseUrlFromEnvironment(
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

    // The default address is read from the environment at each construction that omits it. Listing
    // and speech have separate deadlines because synthesis takes longer.
    explicit ElevenLabsVoiceSource(
        QString baseUrl = baseUrlFromEnvironment(),
        std::chrono::milliseconds listDeadline = std::chrono::seconds(15),
        std::chrono::milliseconds speechDeadline = std::chrono::seconds(45));

    QString id() const override { return QStringLiteral("elevenlabs"); }
    QString label() const override { return QStringLiteral("ElevenLabs (cloud neural voices)"); }
    QString keyHint() const override;
    bool needsKey() const override { return true; }
    // A clip can still come without words, when the service's answer carries no alignment.
    bool timesWords() const override { return true; }

    QCoro::Task<QStringList> voices(CommandRunner& runner, QString key) override;
    // The strings are copied into the task, but the runner is held by reference and must outlive
    // it.
    QCoro::Task<std::optional<VoiceClip>> synthesize(CommandRunner& runner, QString text,
                                                     QString basePath, std::optional<QString> voice,
                                                     QString key) override;

    // Voice name to id, in the order the service listed them.
    const QList<std::pair<QString, QString>>& voiceIds() const { return m_voiceIds; }

private:
    QString m_baseUrl;
    std::chrono::milliseconds m_listDeadline;
    std::chrono::milliseconds m_speechDeadline;
    Http m_client;
    // The order matters: the first pair is the fallback voice.
    QList<std::pair<QString, QString>> m_voiceIds;
    Lifetime m_lifetime; // last: it ends first
};

} // namespace corvena
