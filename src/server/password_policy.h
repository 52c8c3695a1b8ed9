#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace corvena::server {

// What a new password must be: at least 8 characters, not on cracklib's offline list of common
// words and passwords, and not built from the account's e-mail address.
class PasswordPolicy {
public:
    static constexpr std::size_t minLength = 8;
    // Longer passwords are refused before the dictionary check, whose buffers are small.
    static constexpr std::size_t maxLength = 256;

    // `dictionary` is cracklib's packed dictionary (without the .pwd suffix); empty for
    // cracklib's compiled-in default. Throws when it cannot be read.
    explicit PasswordPolicy(std::string dictionary);

    const std::string& dictionary() const { return m_dictionary; }

    // The refusal shown to the user, or none when the password may be used.
    std::optional<std::string> check(std::string_view password, std::string_view emailKey);

private:
    std::string m_dictionary;
    // cracklib keeps one open dictionary in static state.
    std::mutex m_mutex;
};

} // namespace corvena::server
