#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvena::server {

struct EmailAddress {
    std::string text; // as given, without surrounding blanks
    std::string key;  // lower-cased, the account's unique key
    std::string localPart;
};

// A plain ASCII address (local@domain.tld) or none. Strict on purpose: the address goes into
// mail headers and a sendmail argument, so nothing that could end a header or start an option
// gets through.
std::optional<EmailAddress> readEmailAddress(std::string_view text);

} // namespace corvena::server
