/*
 * Turns JSON text into values in stages: a flat scan of the nesting, then the parser, with a UTF-8
 * check between them in the strict form. The scan comes first so that a deeply nested value is
 * never built. parse() gives each kind of failure its own DecodeError message, while tryParse()
 * reports all of them as none.
 */
#include "json_reader.h"

#include "platform/errors.h"

namespace corvena::json {

namespace {

// The offset of the first byte that is not part of well-formed UTF-8, or none.
std::optional<size_t> invalidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = 1;
        // These bound the second byte only. After E0 and F0 they shut out overlong forms, after F4
        // code points above U+10FFFF. C0 and C1 could only start overlong forms, so they have no
        // branch and are refused.
        unsigned char low = 0x80, high = 0xBF;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F; // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return i;
        }
        // A sequence cut short by the end of the text is caught before any byte past the end is
        // read.
        if (i + length > text.size())
            return i;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
                return i;
        }
        i += length;
    }
    return std::nullopt;
}

} // namespace

bool withinDepth(std::string_view text) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skipping the escaped character keeps \" from ending the string, after which brackets
            // in the text would be counted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // 64 open brackets pass and the 65th is refused.
            if (++depth > maxDepth)
                return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Bracket kinds are not matched up: "[}" returns to depth 0, and the parser refuses
            // the text at that point anyway.
            --depth;
        }
    }
    return true;
}

Json parse(std::string_view text, const QString& what) {
    if (!withinDepth(text))
        throw DecodeError(
            QStringLiteral("%1 is nested deeper than %2 levels").arg(what).arg(maxDepth));
    // The offset counts from 0, the message from 1.
    if (const auto bad = invalidUtf8(text))
        throw DecodeError(QStringLiteral("%1 is not UTF-8 text (byte %2)").arg(what).arg(*bad + 1));
    try {
        return Json::parse(text);
    } catch (const Json::parse_error& error) {
        throw DecodeError(QStringLiteral("%1 is not JSON (byte %2)").arg(what).arg(error.byte));
    } catch (const Json::out_of_range&) {
        // The one other refusal of the parser: a number beyond a double, such as 1e999.
        throw DecodeError(QStringLiteral("%1 holds a number too large to read").arg(what));
    }
}

Json parse(const QByteArray& text, const QString& what) {
    // Passing the size keeps a zero byte from cutting the text short.
    return parse(std::string_view(text.constData(), static_cast<size_t>(text.size())), what);
}

std::optional<Json> tryParse(std::string_view text) {
    if (!withinDepth(text))
        return std::nullopt;
    // With exceptions off, every failure comes back as a discarded value, a number such as 1e999
    // included. The parser checks UTF-8 itself, so no separate pass is needed.
    Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

} // namespace corvena::json
