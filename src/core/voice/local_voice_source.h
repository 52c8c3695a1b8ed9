#pragma once

#include "platform/http.h"
#include "platform/lifetime.h"
#include "voice_source.h"

#include <QUrl>

#include <chrono>
#include <optional>

namespace corvena {

// A voice server on the user's own machine or network that answers the widely copied speech
// request, `POST /v1/audio/speech` with {"model", "input", "voice", "response_format": "wav",
// "speed"}, as local neural voice servers do. Its voices come from `GET /v1/audio/voices`, else
// `GET /v1/models`; a server that lists neither speaks the typed voice name. A key is optional
// (sent as a bearer token). It does not tell when it says each word.
class LocalVoiceSource final : public VoiceSource {
public:
    static constexpr const char* defaultAddress = "http://127.0.0.1:8880";
    static constexpr const char* model = "tts-1";

    explicit LocalVoiceSource(std::chrono::milliseconds listDeadline = std::chrono::seconds(5),
                              std::chrono::milliseconds speechDeadline = std::chrono::seconds(120));

    QString id() const override { return QStringLiteral("local"); }
    QString label() const override { return QStringLiteral("Local voice server"); }
    QString keyHint() const override { return QStringLiteral("Optional: only a server that asks"); }
    bool needsKey() const override { return false; }
    bool timesWords() const override { return false; }

    // An http:// or https:// address with a host, read from what a user typed; none otherwise.
    static std::optional<QUrl> parseAddress(const QString& text);

    // The server's address; "" gives the default.
    void setAddress(const QString& address) { m_address = address; }
    QString address() const;

    QCoro::Task<QStringList> voices(CommandRunner& runner, QString key) override;
    QCoro::Task<std::optional<VoiceClip>> synthesize(CommandRunner& runner, QString text,
                                                     QString basePath, std::optional<QString> voice,
                                                     QString key) override;

private:
    HttpRequest request(const char* method, const QString& path, const QString& key) const;

    QString m_address;
    std::chrono::milliseconds m_listDeadline;
    std::chrono::milliseconds m_speechDeadline;
    Http m_client;
    QStringList m_voices;
    Lifetime m_lifetime; // last: it ends first
};

} // namespace corvena
