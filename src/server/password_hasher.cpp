/*
 * Hashes and checks passwords with argon2id, holding a semaphore slot during each hash to bound
 * memory use. A stored hash is first parsed by hand, so its cost can be judged before libsodium
 * spends any work on it. The constructor must start libsodium and accept the cost before it makes
 * the dummy hash, which goes through the same hashing path as real passwords.
 */
#include "password_hasher.h"

#include "tokens.h"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace corvena::server {

namespace {

// Consumes the prefix and the digits from the front of text, so calls chain along the string.
// After a failure text may already have lost its prefix, so the caller must give up. A lone 0 is
// read, but 02 is refused.
bool readNumber(std::string_view& text, std::string_view prefix, std::uint64_t& value) {
    if (text.substr(0, prefix.size()) != prefix)
        return false;
    text.remove_prefix(prefix.size());
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    // Eleven digits are past any limit checked later; longer numbers are not read at all.
    if (digits == 0 || digits > 11 || (digits > 1 && text[0] == '0'))
        return false;
    // At most eleven digits remain, which fit in 64 bits, so this conversion cannot overflow.
    std::from_chars(text.data(), text.data() + digits, value);
    text.remove_prefix(digits);
    return true;
}

bool base64Part(std::string_view part) {
    if (part.empty() || part.size() > 1024)
        return false;
    return std::all_of(part.begin(), part.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '+' || c == '/';
    });
}

} // namespace

// Accepts one field order only: v, m, t, p, then salt and hash. It checks form, not cost; verify
// applies the limits.
std::optional<StoredHashSettings> readStoredHashSettings(std::string_view text) {
    StoredHashSettings settings;
    std::uint64_t version = 0;
    if (text.substr(0, 10) != "$argon2id$")
        return std::nullopt;
    text.remove_prefix(10);
    if (!readNumber(text, "v=", version) || version != 19 ||
        !readNumber(text, "$m=", settings.memoryKiB) || !readNumber(text, ",t=", settings.passes) ||
        !readNumber(text, ",p=", settings.lanes))
        return std::nullopt;
    if (text.empty() || text.front() != '$')
        return std::nullopt;
    text.remove_prefix(1);
    const auto dollar = text.find('$');
    // The base64 check also refuses a further dollar sign or padding in the last part.
    if (dollar == std::string_view::npos || !base64Part(text.substr(0, dollar)) ||
        !base64Part(text.substr(dollar + 1)))
        return std::nullopt;
    return settings;
}

// Waits for a slot when built and gives it back when destroyed, also when hash throws. A copy
// would release the same slot twice, so copying is deleted.
class PasswordHasher::Slot {
public:
    explicit Slot(std::counting_semaphore<1024>& slots)
        : m_slots(slots) {
        m_slots.acquire();
    }
    ~Slot() { m_slots.release(); }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

private:
    std::counting_semaphore<1024>& m_slots;
};

HashCost PasswordHasher::defaultCost() {
    HashCost cost;
    cost.memoryKiB = std::max<std::uint64_t>(64 * 1024, crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024);
    cost.passes = std::max<std::uint64_t>(2, crypto_pwhash_OPSLIMIT_INTERACTIVE);
    return cost;
}

// A concurrency of 0 becomes 1, since a semaphore starting at 0 would block the first hash
// forever. The upper cost limits match those in verify, so hashes made here are not refused there.
PasswordHasher::PasswordHasher(HashCost cost, int concurrency)
    : m_cost(cost)
    , m_slots(std::clamp(concurrency, 1, 1024)) {
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not start");
    if (m_cost.memoryKiB * 1024 < crypto_pwhash_MEMLIMIT_MIN ||
        m_cost.passes < crypto_pwhash_OPSLIMIT_MIN || m_cost.memoryKiB > maxStoredMemoryKiB ||
        m_cost.passes > maxStoredPasses)
        throw std::invalid_argument("argon2id cost out of range");
    m_dummy = hash(tokens::randomHex(16));
}

std::string PasswordHasher::hash(std::string_view password) {
    char out[crypto_pwhash_STRBYTES];
    Slot slot(m_slots);
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), m_cost.passes,
                              size_t(m_cost.memoryKiB * 1024), crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return std::string(out);
}

bool PasswordHasher::verify(std::string_view stored, std::string_view password) {
    const auto settings = readStoredHashSettings(stored);
    // Refusal comes before the slot is taken, so an over-limit hash neither waits nor holds up
    // others.
    if (!settings || settings->memoryKiB > maxStoredMemoryKiB ||
        settings->passes > maxStoredPasses || settings->lanes == 0 || settings->lanes > 16)
        return false;
    const std::string text(stored);
    Slot slot(m_slots);
    return crypto_pwhash_str_verify(text.c_str(), password.data(), password.size()) == 0;
}

// Only reads the settings, so it takes no slot. A cost that differs in either direction counts,
// and so does text libsodium cannot parse.
bool PasswordHasher::needsRehash(std::string_view stored) const {
    const std::string text(stored);
    return crypto_pwhash_str_needs_rehash(text.c_str(), m_cost.passes,
                                          size_t(m_cost.memoryKiB * 1024)) != 0;
}

bool PasswordHasher::verifyDummy(std::string_view password) {
    verify(m_dummy, password);
    return false;
}

} // namespace corvena::server
