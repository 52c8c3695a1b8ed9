#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace corvena {

using Json = nlohmann::ordered_json;

// Strict member readers: a missing member or null gives the default (or none), a member of the
// wrong kind throws DecodeError.
namespace json {

QString toQString(const std::string& text);
std::string toStd(const QString& text);
// The texts as a JSON array of strings.
Json stringArray(const QStringList& texts);

// The member, or null when absent.
const Json* member(const Json& object, const char* key);

std::optional<QString> optString(const Json& object, const char* key);
QString string(const Json& object, const char* key, const QString& fallback);

std::optional<double> optNumber(const Json& object, const char* key);
double number(const Json& object, const char* key, double fallback);

// Any JSON number, truncated toward zero; saturates at the limits of qint64.
std::optional<qint64> optTruncated(const Json& object, const char* key);

// Any JSON number taken as an integer; its low 32 bits.
std::optional<quint32> optLow32(const Json& object, const char* key);

std::optional<bool> optBool(const Json& object, const char* key);

// The array member, or none when absent or null; throws when present and not an array.
const Json* optArray(const Json& object, const char* key);

// Throws DecodeError unless the value is an object.
void requireObject(const Json& value, const char* what);

} // namespace json
} // namespace corvena

namespace corvena::json {

// A JSON object's members as texts: strings unchanged, other values as their JSON text
// ("5", "true", "null"). Empty for none, a text that is not JSON, or a non-object.
QMap<QString, QString> decodeStringMap(const std::optional<QString>& text);
QString encodeStringMap(const QMap<QString, QString>& map);

} // namespace corvena::json
