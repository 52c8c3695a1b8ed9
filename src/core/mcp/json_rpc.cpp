/*
 * Reads and writes JSON-RPC 2.0 messages. read() parses one text, checks its members in a fixed
 * order and sorts it into a request, notification, response or ready-made error reply. Next to the
 * parsed id it keeps the id's original characters, which valueEnd(), skipSpace() and idTextOf()
 * find by scanning the raw text again. result(), error() and notification() build outgoing
 * messages, and line() serialises them, putting the kept characters back in place of the parsed
 * id.
 */
#include "json_rpc.h"

#include "json/json_reader.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

namespace corvena::jsonrpc {

namespace {

// Floats count too, because the parser turns an integer too large for 64 bits into one. Null,
// booleans, arrays and objects are no ids.
bool isId(const Json& id) {
    return id.is_string() || id.is_number_integer() || id.is_number_unsigned() ||
           id.is_number_float();
}

// A null id carries no text, so line() writes the reply's own null.
Refusal refuse(const Json& id, int code, const QString& message, const QByteArray& idText = {}) {
    return Refusal{error(id, code, message), id.is_null() ? QByteArray() : idText};
}

// Where the JSON value that starts at `at` ends, in text already read as JSON (and never past
// its end, whatever it holds).
std::size_t valueEnd(std::string_view text, std::size_t at) {
    // Every path returns at most text.size(), so callers can pass the result to substr() and
    // compare it with the size without a further check.
    if (at >= text.size())
        return text.size();
    if (text[at] == '"') {
        // A backslash skips the character after it, so the escaped quote in "a\"b" does not end
        // the string. The min() below covers a string that breaks off, where `at` may already be
        // past the end.
        for (++at; at < text.size() && text[at] != '"'; ++at) {
            if (text[at] == '\\')
                ++at;
        }
        return std::min(at + 1, text.size());
    }
    if (text[at] == '{' || text[at] == '[') {
        int depth = 0;
        for (; at < text.size(); ++at) {
            const char c = text[at];
            if (c == '"') {
                // Strings are jumped over whole, so brackets inside them do not count: in
                // {"a":"}"} the depth returns to 0 only at the ninth character, and 9 is returned.
                // The -1 leaves `at` on the closing quote, which the loop's ++at then passes.
                at = valueEnd(text, at) - 1;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if ((c == '}' || c == ']') && --depth == 0) {
                return at + 1;
            }
        }
        return text.size();
    }
    // A number, true, false or null has no closing mark of its own; it runs up to a comma, a
    // closing bracket or white space.
    while (at < text.size() && !std::strchr(",}] \t\r\n", text[at]))
        ++at;
    return at;
}

std::size_t skipSpace(std::string_view text, std::size_t at) {
    while (at < text.size() && std::strchr(" \t\r\n", text[at]))
        ++at;
    return at;
}

// The text of the object's member "id" whose value is `id`, in a message already read as a
// JSON object.
QByteArray idTextOf(std::string_view text, const Json& id) {
    std::size_t at = skipSpace(text, 0) + 1; // past the '{'
    QByteArray found;
    // One member a round: key, colon, value, then a comma or the end. Nested objects are passed
    // over as whole values, so an "id" inside params is never taken for the message's own.
    for (;;) {
        at = skipSpace(text, at);
        if (at >= text.size() || text[at] != '"')
            return found;
        const std::size_t keyEnd = valueEnd(text, at);
        const std::optional<Json> name = json::tryParse(text.substr(at, keyEnd - at));
        at = skipSpace(text, skipSpace(text, keyEnd) + 1); // past the ':'
        if (at >= text.size())
            return found;
        const std::size_t end = valueEnd(text, at);
        const std::string_view value = text.substr(at, end - at);
        // With the key twice, the one the reader kept.
        if (name && *name == "id" && json::tryParse(value) == std::optional<Json>(id))
            found = QByteArray(value.data(), qsizetype(value.size()));
        at = skipSpace(text, end);
        if (at >= text.size() || text[at] != ',')
            return found;
        ++at;
    }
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
    // The id is settled before the other members are checked, so that each later refusal can echo
    // it.
    const Json* id = json::member(message, "id");
    const bool hasId = message.contains("id");
    // An id that cannot be echoed back is answered with null, as for an unreadable message.
    const Json replyId = id && isId(*id) ? *id : Json(nullptr);
    const QByteArray idText =
        replyId.is_null() ? QByteArray()
                          : idTextOf(std::string_view(text.constData(), size_t(text.size())), *id);
    const Json* version = json::member(message, "jsonrpc");
    if (!version || *version != "2.0")
        return refuse(replyId, invalidRequest,
                      QStringLiteral("Invalid Request: \"jsonrpc\" must be \"2.0\""), idText);
    // A present but unusable id, null included, is refused here and not taken for a notification.
    // From here on, hasId means that `id` points to a string or a number.
    if (hasId && !(id && isId(*id)))
        return refuse(nullptr, invalidRequest,
                      QStringLiteral("Invalid Request: \"id\" must be a string or a number"));
    const Json* method = json::member(message, "method");
    if (!message.contains("method")) {
        if (hasId && (message.contains("result") || message.contains("error")))
            return Response{*id};
        return refuse(replyId, invalidRequest,
                      QStringLiteral("Invalid Request: \"method\" is missing"), idText);
    }
    if (!method || !method->is_string())
        return refuse(replyId, invalidRequest,
                      QStringLiteral("Invalid Request: \"method\" must be a string"), idText);
    const Json* params = json::member(message, "params");
    // Params may be left out, but an explicit null is refused like any other value that is neither
    // object nor array.
    if (message.contains("params") && !(params && (params->is_object() || params->is_array())))
        return refuse(replyId, invalidRequest,
                      QStringLiteral("Invalid Request: \"params\" must be an object or an array"),
                      idText);
    const QString name = json::toQString(method->get<std::string>());
    const Json given = params ? *params : Json(nullptr);
    // Only a message that passed every check above becomes a notification; a malformed one without
    // an id is still refused, with a null id.
    if (!hasId)
        return Notification{name, given};
    return Request{*id, idText, name, given};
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

QByteArray line(const Json& message, const QByteArray& idText) {
    const auto dumped = [](const Json& json) {
        // Compact output with UTF-8 left unescaped. Bytes that are not valid UTF-8 are replaced,
        // where the default handler would throw and lose the whole message.
        return QByteArray::fromStdString(json.dump(-1, ' ', false, Json::error_handler_t::replace));
    };
    if (idText.isEmpty() || !message.contains("id"))
        return dumped(message);
    // The members in their order, the id's as it came.
    QByteArray text = "{";
    // Written member by member because a parsed number cannot give back its spelling: an id
    // received as 1.50 would be dumped as 1.5, but with idText "1.50" it goes out as 1.50.
    for (const auto& [name, value] : message.items()) {
        if (text.size() > 1)
            text += ',';
        text += dumped(Json(name)) + ':' + (name == "id" ? idText : dumped(value));
    }
    return text + '}';
}

} // namespace corvena::jsonrpc
