/*
 * Checks and unpacks the JSON bodies of the model server. The tags reader turns every decoding
 * failure into false, since it serves a probe, while the chat reader lets failures reach its
 * caller.
 */
#include "ollama_answers.h"

#include "json/json_reader.h"
#include "platform/errors.h"

namespace corvena {

namespace {

const QString answerName = QStringLiteral("the model server's answer");

} // namespace

bool tagsAnswerUsable(const QByteArray& body) {
    try {
        const Json tags = json::parse(body, answerName);
        json::requireObject(tags, "tags answer");
        // An absent or empty list passes, so a server with no models pulled still counts as
        // reachable.
        if (const Json* models = json::optArray(tags, "models")) {
            for (const Json& model : *models) {
                json::requireObject(model, "model entry");
                if (!json::member(model, "name") || !model["name"].is_string())
                    return false;
            }
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

QString chatAnswerContent(const QByteArray& body) {
    const Json answer = json::parse(body, answerName);
    json::requireObject(answer, "the model server's answer");
    const Json* message = json::member(answer, "message");
    // A missing message falls through to the no-content failure below, while one that is not an
    // object fails as a decode error.
    if (message)
        json::requireObject(*message, "\"message\"");
    const auto content = message ? json::optString(*message, "content") : std::nullopt;
    if (!content)
        throw OllamaException(QStringLiteral("Ollama response had no message content"));
    return content->trimmed();
}

} // namespace corvena
