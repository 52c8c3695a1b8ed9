#pragma once

#include "json/json_fields.h"

#include <QByteArray>
#include <QString>

#include <variant>

namespace corvena::jsonrpc {

// JSON-RPC 2.0's error codes.
enum ErrorCode {
    parseError = -32700,
    invalidRequest = -32600,
    methodNotFound = -32601,
    invalidParams = -32602,
    internalError = -32603,
};

// A call that wants an answer: its id is a string or a number, never null.
struct Request {
    Json id;
    QByteArray idText; // the id exactly as received, to be echoed as it came
    QString method;
    Json params; // an object (or an array), null when absent
};

// A message without an id: nothing is answered, not even an error.
struct Notification {
    QString method;
    Json params;
};

// An answer from the other side (to a request this side sent).
struct Response {
    Json id;
};

// What could not be read: the error answer to send back (its id is the message's when it has a
// readable one, else null).
struct Refusal {
    Json reply;
    QByteArray idText; // the reply's id exactly as received; empty for null
};

using Message = std::variant<Request, Notification, Response, Refusal>;

// One message of the transport (one line of the stdio transport): a JSON-RPC 2.0 request,
// notification or response, else the error answer JSON-RPC prescribes. Batches (arrays) are
// refused: the Model Context Protocol no longer has them.
Message read(const QByteArray& text);

Json result(const Json& id, Json result);
Json error(const Json& id, int code, const QString& message);
Json notification(const QString& method, Json params);

// The message as one line of UTF-8 JSON, without the newline (escaped inside strings). With
// `idText`, the message's "id" is written as that JSON text, byte for byte (a number such as
// 18446744073709551616 that no C++ number holds exactly, an id's own escapes).
QByteArray line(const Json& message, const QByteArray& idText = {});

} // namespace corvena::jsonrpc
