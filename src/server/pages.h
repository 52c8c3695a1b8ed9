#pragma once

#include <string>

namespace corvena::server {

// The small pages the mail links and the browser sign-in open. Every text is escaped.
namespace pages {

std::string escape(const std::string& text);
std::string message(const std::string& title, const std::string& text);
// The reset form; `notice` (may be empty) is shown above it.
std::string resetForm(const std::string& token, const std::string& notice);

// Headers every page carries: nothing from elsewhere runs, nothing frames it, and the address
// (which holds a link token) is not passed on as a referrer.
constexpr const char* contentSecurityPolicy =
    "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'";

} // namespace pages

} // namespace corvena::server
