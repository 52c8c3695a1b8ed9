#include "tokens.h"

#include <sodium.h>

#include <cctype>
#include <stdexcept>

namespace corvena::server::tokens {

namespace {

constexpr std::size_t tokenBytes = 32;

void ensureSodium() {
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not start");
}

std::string hex(const unsigned char* bytes, std::size_t size) {
    std::string out(size * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), bytes, size);
    out.pop_back();
    return out;
}

std::string base64Url(const unsigned char* bytes, std::size_t size) {
    const auto variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    std::string out(sodium_base64_ENCODED_LEN(size, variant), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes, size, variant);
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

} // namespace

std::string randomHex(std::size_t bytes) {
    ensureSodium();
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    return hex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

std::string newToken() {
    return randomHex(tokenBytes);
}

std::string randomBase64Url(std::size_t bytes) {
    ensureSodium();
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    return base64Url(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

std::string sha256Hex(std::string_view text) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return hex(digest, sizeof digest);
}

std::string sha256Base64Url(std::string_view text) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return base64Url(digest, sizeof digest);
}

bool isHex(std::string_view text, std::size_t digits) {
    if (text.size() != digits)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

bool isToken(std::string_view text) {
    return isHex(text, tokenBytes * 2);
}

std::optional<std::string> readBearer(std::string_view header) {
    // The scheme name is case-insensitive ("bearer", "BEARER").
    constexpr std::string_view scheme = "bearer ";
    if (header.size() <= scheme.size())
        return std::nullopt;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (char(std::tolower(static_cast<unsigned char>(header[i]))) != scheme[i])
            return std::nullopt;
    const std::string_view token = header.substr(scheme.size());
    if (!isToken(token))
        return std::nullopt;
    return std::string(token);
}

} // namespace corvena::server::tokens
