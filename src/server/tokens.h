#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvena::server {

// Bearer tokens, mail-link tokens and browser sign-in states. A token is 32 random bytes written
// as 64 lower-case hexadecimal digits; only its SHA-256 is ever stored.
namespace tokens {

std::string newToken();
// Random bytes as lower-case hexadecimal.
std::string randomHex(std::size_t bytes);
// Random bytes as unpadded base64url (PKCE verifiers).
std::string randomBase64Url(std::size_t bytes);

std::string sha256Hex(std::string_view text);
// Unpadded base64url of the SHA-256 (the PKCE S256 challenge).
std::string sha256Base64Url(std::string_view text);

// True for exactly `digits` lower-case hexadecimal characters.
bool isHex(std::string_view text, std::size_t digits);
bool isToken(std::string_view text);

// The token of an "Authorization: Bearer …" header, or none when the header has another shape.
std::optional<std::string> readBearer(std::string_view header);

} // namespace tokens

} // namespace corvena::server
