#pragma once

#include "json_fields.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string_view>

namespace corvena::json {

// Every JSON text that comes from outside (files, servers, the model, stored settings) is read
// here. Nesting is checked on the text before anything is built: copying, comparing and
// printing a value recurse, and a few kilobytes of "[[[…" would overflow the stack.
constexpr int maxDepth = 64;

// The value of a JSON text. Throws DecodeError naming `what`: "{what} is nested deeper than 64
// levels", "{what} is not UTF-8 text (byte N)", "{what} is not JSON (byte N)" or "{what} holds a
// number too large to read".
Json parse(std::string_view text, const QString& what);
Json parse(const QByteArray& text, const QString& what);

// The same, but none for any text the strict form refuses.
std::optional<Json> tryParse(std::string_view text);

// True when no array or object in the text lies deeper than maxDepth (strings are skipped).
bool withinDepth(std::string_view text);

} // namespace corvena::json
