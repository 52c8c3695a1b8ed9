#pragma once

#include "json/json_fields.h"
#include "platform/http.h"

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>

namespace corvena {

// One message of a chat exchange: "role" is "system", "user" or "assistant".
struct OllamaMessage {
    QString role;
    QString content;

    bool operator==(const OllamaMessage&) const = default;
};

// The server address as Ollama's own clients read OLLAMA_HOST: "host:port", "host" or a URL;
// http://127.0.0.1:11434 when unset. No trailing slash.
QString
ollamaBaseUrl(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
QString ollamaBaseUrlFromHost(const QString& ollamaHost);

struct OllamaStatus {
    bool reachable = false;
};

// The only code that speaks to the local Ollama server: a reachability probe and one
// non-streaming chat exchange.
class OllamaClient {
public:
    static constexpr const char* defaultModel = "qwen2.5:latest";

    explicit OllamaClient(QString baseUrl = ollamaBaseUrl(),
                          QString model = QString::fromLatin1(defaultModel),
                          std::chrono::milliseconds statusDeadline = std::chrono::seconds(3),
                          std::chrono::milliseconds chatDeadline = std::chrono::seconds(120));

    const QString& baseUrl() const { return m_baseUrl; }
    const QString& model() const { return m_model; }

    // GET /api/tags within the status deadline. Never fails.
    QCoro::Task<OllamaStatus> status();

    // The assistant's reply, trimmed. A format (a JSON schema object) asks the model for JSON of
    // that shape. Throws OllamaException for a status other than 200 or a reply without content,
    // TimeoutError, NetworkError, or a decode error for a bad body.
    QCoro::Task<QString> chat(QList<OllamaMessage> messages, Json format = nullptr);

    // The exact body chat sends: members "model", "stream", "messages", in that order, then
    // "format" when there is one.
    QByteArray chatBody(const QList<OllamaMessage>& messages, const Json& format = nullptr) const;

private:
    QString m_baseUrl;
    QString m_model;
    std::chrono::milliseconds m_statusDeadline;
    std::chrono::milliseconds m_chatDeadline;
    Http m_client;
};

} // namespace corvena
