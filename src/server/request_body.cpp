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

std::optional<bool> RequestBody::optBool(const char* key) const {
    const auto it = m_value.find(key);
    if (it == m_value.end() || it->is_null())
        return std::nullopt;
    if (!it->is_boolean())
        throw BadRequest(std::string("\"") + key + "\" must be true or false.");
    return it->get<bool>();
}

} // namespace corvena::server
