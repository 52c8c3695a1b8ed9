/*
 * Covers both ends of a chat exchange with the test HTTP server: it builds the reply to serve and
 * takes the messages out of a request the server recorded.
 */
#pragma once

#include "support/test_http_server.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

namespace corvena::test {

// A non-streaming /api/chat answer shaped as Ollama documents it.
inline CannedAnswer ollamaChatAnswer(const QString& content) {
    // ordered_json keeps the keys in the order written here; only the content varies between
    // answers.
    nlohmann::ordered_json body = {
        {"model", "qwen2.5:latest"},
        {"created_at", "2025-10-03T23:34:03.409490317Z"},
        {"message", {{"role", "assistant"}, {"content", content.toStdString()}}},
        {"done", true},
        {"done_reason", "stop"},
        {"total_duration", 174560334},
        {"load_duration", 101397084},
        {"prompt_eval_count", 11},
        {"prompt_eval_duration", 13074791},
        {"eval_count", 18},
        {"eval_duration", 52479709},
    };
    return TestHttpServer::json(200, QByteArray::fromStdString(body.dump()));
}

// The messages of a recorded /api/chat request body.
inline nlohmann::ordered_json chatMessages(const RecordedRequest& request) {
    // Throws when the body is not JSON or has no "messages" key.
    return nlohmann::ordered_json::parse(request.body.toStdString()).at("messages");
}

} // namespace corvena::test
