#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvena::server {

using Json = nlohmann::ordered_json;

// A request the server refuses with 400 and the message as its "error".
class BadRequest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A JSON object body. Unknown keys are ignored; a known key of the wrong kind is refused.
class RequestBody {
public:
    // Throws BadRequest when the text is not a JSON object.
    static RequestBody parse(std::string_view text);

    // None when absent or null.
    std::optional<std::string> optString(const char* key) const;
    std::string string(const char* key) const { return optString(key).value_or(std::string()); }
    // A text a person typed, stored and shown again: refused (400 naming the field) when it holds
    // a control character or more than `maxCharacters` characters.
    std::optional<std::string> optText(const char* key, std::size_t maxCharacters) const;
    std::optional<bool> optBool(const char* key) const;

private:
    explicit RequestBody(Json value)
        : m_value(std::move(value)) {}
    Json m_value;
};

} // namespace corvena::server
