/*
 * Turns one JSON text into a typed JSON-RPC 2.0 message and builds the messages to write back.
 * read runs its checks in a fixed order, and the first one that fails becomes a Refusal already
 * holding the error answer, so the caller only has to send it. Nothing is kept between calls.
 */
#include "json_rpc.h"

#include "json/json_reader.h"

namespace corvena::jsonrpc {

namespace {

// Null, booleans, objects and arrays are no ids. Fractions are accepted, as the id is only echoed
// and compared.
bool isId(const Json& id) {
    return id.is_string() || id.is_number_integer() || id.is_number_unsigned() ||
           id.is_number_float();
}

Refusal refuse(const Json& id, int code, const QString& message) {
    return Refusal{error(id, code, message)};
}

} // namespace

Message read(const QByteArray& text) {
    const std::optional<Json> parsed =
        json::tryParse(std::string_view(text.constData(), size_t(text.size())));
    if (!parsed)
        return refuse(nullptr, parseError,
                      QStringLiteral("Parse error: the message is not JSON text"));
    const Json& message = *parsed;
    if (message.is_array())
        return refuse(nullptr, invalidRequest,
                      QStringLiteral("Invalid Request: batches are not supported"));
    if (!message.is_object())
        return refuse(nullptr, invalidRequest,
                      QStringLiteral("Invalid Request: a message is a JSON object"));
    const Json* id = json::member(message, "id");
    // Asked apart from the lookup, so a message whose "id" is present but unusable is refused
    // below instead of passing for a notification.
    const bool hasId = message.contains("id");
    // An id that cannot be echoed back is answered with null, as for an unreadable message.
    const Json replyId = id && isId(*id) ? *id : Json(nullptr);
    const Json* version = json::member(message, "jsonrpc");
    if (!version || *version != "2.0")
        return refuse(replyId, invalidRequest,
                      QStringLiteral("Invalid Request: \"jsonrpc\" must be \"2.0\""));
    if (hasId && !(id && isId(*id)))
        return refuse(nullptr, invalidRequest,
                      QStringLiteral("Invalid Request: \"id\" must be a string or a number"));
    const Json* method = json::member(message, "method");
    if (!message.contains("method")) {
        // The id was checked above, so it can be read here. For example,
        // {"jsonrpc":"2.0","id":7,"result":{}} gives a Response with id 7.
        if (hasId && (message.contains("result") || message.contains("error")))
            return Response{*id};
        return refuse(replyId, invalidRequest,
                      QStringLiteral("Invalid Request: \"method\" is missing"));
    }
    if (!method || !method->is_string())
        return refuse(replyId, invalidRequest,
                      QStringLiteral("Invalid Request: \"method\" must be a string"));
    // A "params" that is present but null is refused; only a missing one is passed on as null.
    const Json* params = json::member(message, "params");
    if (message.contains("params") && !(params && (params->is_object() || params->is_array())))
        return refuse(replyId, invalidRequest,
                      QStringLiteral("Invalid Request: \"params\" must be an object or an array"));
    const QString name = json::toQString(method->get<std::string>());
    const Json given = params ? *params : Json(nullptr);
    if (!hasId)
        return Notification{name, given};
    return Request{*id, name, given};
}

Json result(const Json& id, Json result) {
    Json message = Json::object();
    message["jsonrpc"] = "2.0";
    message["id"] = id;
    message["result"] = std::move(result);
    return message;
}

Json error(const Json& id, int code, const QString& message) {
    Json reply = Json::object();
    reply["jsonrpc"] = "2.0";
    reply["id"] = id;
    reply["error"] = Json{{"code", code}, {"message", json::toStd(message)}};
    return reply;
}

Json notification(const QString& method, Json params) {
    Json message = Json::object();
    message["jsonrpc"] = "2.0";
    message["method"] = json::toStd(method);
    message["params"] = std::move(params);
    return message;
}

QByteArray line(const Json& message) {
    // The indent of -1 keeps the JSON on one line, which the framing relies on. Invalid UTF-8 is
    // replaced by U+FFFD, where the default handler would throw.
    return QByteArray::fromStdString(message.dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace corvena::jsonrpc
