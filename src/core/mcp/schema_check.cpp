/*
 * Walks a JSON value and its schema side by side and returns the first problem as a sentence that
 * names the member at fault. One recursive function does the work: it checks the type and the
 * listed options, then the limits that belong to the value's own kind, then goes down into array
 * entries and object members. The path grows with each level, and small helpers turn types, limits
 * and paths into words. Nothing is kept between calls.
 */
#include "schema_check.h"

#include <QStringList>

#include <cmath>

namespace corvena::mcp {

namespace {

// An unknown type name accepts any value, so a misspelt type in a schema switches its check off
// instead of refusing every call.
bool hasType(const Json& value, const std::string& type) {
    if (type == "object")
        return value.is_object();
    if (type == "array")
        return value.is_array();
    if (type == "string")
        return value.is_string();
    if (type == "boolean")
        return value.is_boolean();
    if (type == "number")
        return value.is_number();
    // JSON clients may write a whole number as 3.0, which is parsed as a float, so a float counts
    // when it equals its floor: 3.0 passes, 3.5 does not. Infinity equals its floor too, which is
    // why isfinite is asked first.
    if (type == "integer")
        return value.is_number_integer() || value.is_number_unsigned() ||
               (value.is_number_float() && std::isfinite(value.get<double>()) &&
                std::floor(value.get<double>()) == value.get<double>());
    if (type == "null")
        return value.is_null();
    return true;
}

QString typeName(const std::string& type) {
    if (type == "object")
        return QStringLiteral("an object");
    if (type == "array")
        return QStringLiteral("an array");
    if (type == "string")
        return QStringLiteral("a text");
    if (type == "boolean")
        return QStringLiteral("true or false");
    if (type == "integer")
        return QStringLiteral("a whole number");
    if (type == "number")
        return QStringLiteral("a number");
    return json::toQString(type);
}

QString named(const QString& path, const QString& text) {
    // An empty path means the top level, giving "the arguments must be an object". Both texts go
    // into one arg() call, so a "%2" inside a member's name is not taken for a placeholder.
    return path.isEmpty() ? QStringLiteral("the arguments ") + text
                          : QStringLiteral("\"%1\" %2").arg(path, text);
}

// Twelve significant digits keep limits readable: 600 prints as 600 and 0.1 as 0.1, without the
// tail of the binary fraction.
QString number(double value) {
    return QString::number(value, 'g', 12);
}

// Returns at the first problem, so the order of the blocks decides which one is reported. The
// blocks after "enum" are chosen by the value's type, not the schema's: a "minimum" has no effect
// on a string.
std::optional<QString> check(const Json& schema, const Json& value, const QString& path) {
    // A schema that is not an object, such as a bare true, sets no limits here.
    if (!schema.is_object())
        return std::nullopt;
    if (const auto type = schema.find("type"); type != schema.end() && type->is_string()) {
        const std::string wanted = type->get<std::string>();
        if (!hasType(value, wanted))
            return named(path, QStringLiteral("must be %1").arg(typeName(wanted)));
    }
    if (const auto options = schema.find("enum"); options != schema.end() && options->is_array()) {
        // The loop does not stop at a match, because it also gathers the options for the message.
        // Strings are listed without quotes, other values as their JSON text.
        bool found = false;
        QStringList texts;
        for (const Json& option : *options) {
            found = found || option == value;
            texts << (option.is_string() ? json::toQString(option.get<std::string>())
                                         : json::toQString(option.dump()));
        }
        if (!found)
            return named(
                path, QStringLiteral("must be one of: %1").arg(texts.join(QStringLiteral(", "))));
    }
    if (value.is_number()) {
        const double v = value.get<double>();
        // Both limits are inclusive: with a minimum of 0, 0 passes and -1 gives "must be at least
        // 0". The negated comparison also refuses a NaN, for which every ordering test is false.
        if (const auto low = schema.find("minimum");
            low != schema.end() && low->is_number() && !(v >= low->get<double>()))
            return named(path, QStringLiteral("must be at least %1").arg(number(*low)));
        if (const auto high = schema.find("maximum");
            high != schema.end() && high->is_number() && !(v <= high->get<double>()))
            return named(path, QStringLiteral("must be at most %1").arg(number(*high)));
    }
    if (value.is_string()) {
        // Measured on the QString, not on the UTF-8 bytes of the JSON string, so "é" counts as one
        // and not two.
        const qsizetype length = json::toQString(value.get<std::string>()).size();
        // With a limit of 1 only an empty string can fail, hence the plainer wording for that
        // case.
        if (const auto low = schema.find("minLength");
            low != schema.end() && low->is_number() && length < low->get<double>())
            return named(
                path, low->get<double>() <= 1
                          ? QStringLiteral("must not be empty")
                          : QStringLiteral("must have at least %1 characters").arg(number(*low)));
        if (const auto high = schema.find("maxLength");
            high != schema.end() && high->is_number() && length > high->get<double>())
            return named(path,
                         QStringLiteral("must have at most %1 characters").arg(number(*high)));
    }
    if (value.is_array()) {
        const double size = double(value.size());
        if (const auto low = schema.find("minItems");
            low != schema.end() && low->is_number() && size < low->get<double>())
            return named(path, QStringLiteral("must have at least %1 entries").arg(number(*low)));
        if (const auto high = schema.find("maxItems");
            high != schema.end() && high->is_number() && size > high->get<double>())
            return named(path, QStringLiteral("must have at most %1 entries").arg(number(*high)));
        if (const auto items = schema.find("items"); items != schema.end()) {
            for (size_t i = 0; i < value.size(); ++i) {
                // Entries are numbered from 0. The third entry of "plan" becomes plan[2], and its
                // member "seconds" is then named plan[2].seconds.
                const QString at = QStringLiteral("%1[%2]").arg(path).arg(i);
                if (auto problem = check(*items, value[i], at))
                    return problem;
            }
        }
    }
    if (value.is_object()) {
        const auto properties = schema.find("properties");
        // Missing members are looked for before the present ones are checked, so a call with both
        // faults hears of the missing one first. Only presence counts here: a member set to null
        // is not missing, and is left to its own "type".
        if (const auto required = schema.find("required");
            required != schema.end() && required->is_array()) {
            for (const Json& name : *required) {
                if (name.is_string() && !value.contains(name.get<std::string>()))
                    return QStringLiteral("\"%1\" is missing")
                        .arg(path.isEmpty() ? json::toQString(name.get<std::string>())
                                            : path + QLatin1Char('.') +
                                                  json::toQString(name.get<std::string>()));
            }
        }
        const auto extra = schema.find("additionalProperties");
        // Only a literal false closes the object. When the keyword is absent, true or a schema,
        // unlisted members pass unchecked.
        const bool closed = extra != schema.end() && extra->is_boolean() && !extra->get<bool>();
        for (const auto& [key, member] : value.items()) {
            const QString at = path.isEmpty() ? json::toQString(key)
                                              : path + QLatin1Char('.') + json::toQString(key);
            // A listed member is checked against its own schema with the longer path; an unlisted
            // one is a problem only in a closed object.
            if (properties != schema.end() && properties->is_object() &&
                properties->contains(key)) {
                if (auto problem = check(properties->at(key), member, at))
                    return problem;
            } else if (closed) {
                return QStringLiteral("\"%1\" is not an argument of this tool").arg(at);
            }
        }
    }
    return std::nullopt;
}

} // namespace

// The empty path marks the top level, so members there are named "brief" and not ".brief".
std::optional<QString> schemaProblem(const Json& schema, const Json& value) {
    return check(schema, value, QString());
}

} // namespace corvena::mcp
