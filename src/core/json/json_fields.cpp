/*
 * Reads members of JSON objects under one rule for absence and kind, and carries text between Qt
 * and standard strings. The optional readers start from member(), which makes absent and null the
 * same, then test the kind and throw through wrongKind. A fallback therefore covers a missing
 * value but never one of the wrong kind. The string map pair at the end is lenient instead: text
 * it cannot read gives an empty map.
 */
#include "json_fields.h"

#include "json_reader.h"
#include "platform/errors.h"

#include <cmath>
#include <limits>

namespace corvena::json {

namespace {

// Because this never returns, the readers can use the value directly after their kind test.
[[noreturn]] void wrongKind(const char* key, const char* expected) {
    throw DecodeError(QStringLiteral("\"%1\" is not %2")
                          .arg(QString::fromUtf8(key), QString::fromLatin1(expected)));
}

} // namespace

QString toQString(const std::string& text) {
    return QString::fromStdString(text);
}

std::string toStd(const QString& text) {
    return text.toStdString();
}

Json stringArray(const QStringList& texts) {
    Json array = Json::array();
    for (const QString& text : texts)
        array.push_back(toStd(text));
    return array;
}

// find() gives end() on a value that is not an object, so such a value reads as having no members;
// requireObject tells the two apart. The pointer leads into the object and holds only while that
// lives unchanged, since adding a member to an ordered_json may move the others.
const Json* member(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

std::optional<QString> optString(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        wrongKind(key, "a text");
    return toQString(value->get_ref<const std::string&>());
}

QString string(const Json& object, const char* key, const QString& fallback) {
    return optString(object, key).value_or(fallback);
}

std::optional<double> optNumber(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_number())
        wrongKind(key, "a number");
    // Integers are accepted too; beyond 2^53 they may be rounded.
    return value->get<double>();
}

double number(const Json& object, const char* key, double fallback) {
    return optNumber(object, key).value_or(fallback);
}

std::optional<qint64> optTruncated(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value)
        return std::nullopt;
    // is_number_integer() is true for unsigned values as well, hence the second test. The parser
    // stores whole numbers without a minus sign as unsigned, so parsed text gets here only with
    // negative ones.
    if (value->is_number_integer() && !value->is_number_unsigned())
        return value->get<qint64>();
    if (value->is_number_unsigned()) {
        const auto unsignedValue = value->get<quint64>();
        constexpr auto max = static_cast<quint64>(std::numeric_limits<qint64>::max());
        // 18446744073709551615 becomes 9223372036854775807 here, where a bare cast would give -1.
        return static_cast<qint64>(unsignedValue > max ? max : unsignedValue);
    }
    if (!value->is_number())
        wrongKind(key, "a number");
    // 2.9 gives 2 and -2.9 gives -2. The upper bound below is 2^63, because the largest qint64 has
    // no exact double; 2^63 itself is already out of range, so the test has to be >=.
    const double truncated = std::trunc(value->get<double>());
    // Converting an out-of-range double is undefined; saturate instead.
    if (truncated >= 9.2233720368547758e18)
        return std::numeric_limits<qint64>::max();
    if (truncated <= -9.2233720368547758e18)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(truncated);
}

std::optional<quint32> optLow32(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value)
        return std::nullopt;
    if (value->is_number_unsigned())
        return static_cast<quint32>(value->get<quint64>());
    // The sign wraps on the way through quint64: -1 gives 4294967295, as 4294967297 gives 1 in the
    // unsigned case.
    if (value->is_number_integer())
        return static_cast<quint32>(static_cast<quint64>(value->get<qint64>()));
    if (!value->is_number())
        wrongKind(key, "a number");
    // A fractional number: its integer part, modulo 2^32 like the integer cases.
    const double wrapped = std::fmod(std::trunc(value->get<double>()), 4294967296.0);
    // fmod keeps the sign of its first operand: -1.5 is cut to -1, stays -1, and becomes
    // 4294967295 once 2^32 is added.
    return static_cast<quint32>(
        static_cast<qint64>(wrapped < 0 ? wrapped + 4294967296.0 : wrapped));
}

std::optional<bool> optBool(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_boolean())
        wrongKind(key, "true or false");
    return value->get<bool>();
}

// An empty array comes back as a pointer, not as null, so callers can tell [] from a missing list.
const Json* optArray(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (value && !value->is_array())
        wrongKind(key, "a list");
    return value;
}

void requireObject(const Json& value, const char* what) {
    if (!value.is_object())
        throw DecodeError(QStringLiteral("%1 is not a JSON object").arg(QString::fromUtf8(what)));
}

} // namespace corvena::json

namespace corvena::json {

QMap<QString, QString> decodeStringMap(const std::optional<QString>& text) {
    QMap<QString, QString> map;
    if (!text)
        return map;
    const std::string stored = toStd(*text);
    const std::optional<Json> object = tryParse(stored);
    if (!object || !object->is_object())
        return map;
    // Nested values are flattened to text as well: {"a":[1,2]} gives "[1,2]" under "a".
    for (const auto& [key, value] : object->items())
        map.insert(toQString(key), value.is_string() ? toQString(value.get<std::string>())
                                                     : toQString(value.dump()));
    return map;
}

QString encodeStringMap(const QMap<QString, QString>& map) {
    Json object = Json::object();
    // Every value is written as a string, so a number 5 that was decoded goes back as "5" in
    // quotes. QMap runs in key order, so equal maps give equal texts.
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object[toStd(it.key())] = toStd(it.value());
    return toQString(object.dump());
}

} // namespace corvena::json
