#include "request_body.h"

namespace corvena::server {

RequestBody RequestBody::parse(std::string_view text) {
    Json value;
    try {
        // Nesting is bounded by the body size limit; the parser itself is not recursive.
        value = Json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception&) {
        throw BadRequest("The request is not valid JSON.");
    }
    if (!value.is_object())
        throw BadRequest("The request must be a JSON object.");
    return RequestBody(std::move(value));
}

std::optional<std::string> RequestBody::optString(const char* key) const {
    const auto it = m_value.find(key);
    if (it == m_value.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw BadRequest(std::string("\"") + key + "\" must be text.");
    return it->get<std::string>();
}

std::optional<std::string> RequestBody::optText(const char* key, std::size_t maxCharacters) const {
    auto text = optString(key);
    if (!text)
        return text;
    // The parser has checked the UTF-8; code points are counted by their lead bytes.
    std::size_t characters = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text->data());
    for (std::size_t i = 0; i < text->size(); ++i) {
        const unsigned char c = bytes[i];
        if ((c & 0xC0) != 0x80)
            ++characters;
        // C0 controls and DEL, and C1 controls (U+0080–U+009F: C2 80 – C2 9F).
        const bool control =
            c < 0x20 || c == 0x7F ||
            (c == 0xC2 && i + 1 < text->size() && bytes[i + 1] >= 0x80 && bytes[i + 1] <= 0x9F);
        if (control)
            throw BadRequest(std::string("\"") + key + "\" cannot contain control characters.");
    }
    if (characters > maxCharacters)
        throw BadRequest(std::string("\"") + key + "\" is too long (at most " +
                         std::to_string(maxCharacters) + " characters).");
    return text;
}

std::optional<bool> RequestBody::optBool(const char* key) const {
    const auto it = m_value.find(key);
    if (it == m_value.end() || it->is_null())
        return std::nullopt;
    if (!it->is_boolean())
        throw BadRequest(std::string("\"") + key + "\" must be true or false.");
    return it->get<bool>();
}

} // namespace corvena::server
