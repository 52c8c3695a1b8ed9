/*
 * Checks the text of a mail address and splits it into the forms an account needs.
 * readEmailAddress() cuts surrounding blanks, requires a single "@", checks the part before it by
 * length, dots and localChar(), and each dot-separated label after it with validLabel(); the first
 * failed check answers none.
 */
#include "email_address.h"

#include <algorithm>
#include <cctype>

namespace corvena::server {

namespace {

// std::isalnum is undefined for a negative char, hence the cast; in the "C" locale it accepts only
// ASCII letters and digits.
bool localChar(char c) {
    static constexpr std::string_view allowed = "!#$%&'*+/=?^_`{|}~-.";
    return std::isalnum(static_cast<unsigned char>(c)) || allowed.find(c) != std::string_view::npos;
}

bool validLabel(std::string_view label) {
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
        return false;
    return std::all_of(label.begin(), label.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
    });
}

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::optional<EmailAddress> readEmailAddress(std::string_view input) {
    const std::string_view text = trimmed(input);
    if (text.size() > 254)
        return std::nullopt;
    const auto at = text.rfind('@');
    if (at == std::string_view::npos || text.find('@') != at)
        return std::nullopt;
    const std::string_view local = text.substr(0, at);
    const std::string_view domain = text.substr(at + 1);
    // No leading "-": the address is also a program argument when mail goes through sendmail.
    if (local.empty() || local.size() > 64 || local.front() == '.' || local.front() == '-' ||
        local.back() == '.' || local.find("..") != std::string_view::npos ||
        !std::all_of(local.begin(), local.end(), localChar))
        return std::nullopt;
    if (domain.find('.') == std::string_view::npos)
        return std::nullopt;
    // Walks the labels: for "a.example" end is 1, then start 2 runs to the size, 9. A trailing
    // dot, as in "a.", leaves start equal to the size, so the `<=` still checks the empty label
    // and validLabel() refuses it.
    std::size_t start = 0;
    while (start <= domain.size()) {
        const auto dot = domain.find('.', start);
        const auto end = dot == std::string_view::npos ? domain.size() : dot;
        if (!validLabel(domain.substr(start, end - start)))
            return std::nullopt;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    EmailAddress address;
    address.text = std::string(text);
    address.key = address.text;
    std::transform(address.key.begin(), address.key.end(), address.key.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    address.localPart = address.key.substr(0, at);
    return address;
}

} // namespace corvena::server
