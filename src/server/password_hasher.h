#pragma once

#include <cstdint>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>

namespace corvena::server {

// The cost of one argon2id hash.
struct HashCost {
    std::uint64_t memoryKiB = 64 * 1024;
    std::uint64_t passes = 2;
};

// The settings read from a stored "$argon2id$v=19$m=…,t=…,p=…$salt$hash" string.
struct StoredHashSettings {
    std::uint64_t memoryKiB = 0;
    std::uint64_t passes = 0;
    std::uint64_t lanes = 0;
};

// Reads the settings of a stored hash; none when the text is not an argon2id hash string.
std::optional<StoredHashSettings> readStoredHashSettings(std::string_view stored);

// argon2id through libsodium. At most `concurrency` hashes run at once, so memory stays bounded;
// callers wait on their own worker thread, never on a thread that serves other requests.
class PasswordHasher {
public:
    // The product's floor: libsodium's interactive limits (64 MiB, 2 passes).
    static HashCost defaultCost();
    // Stored hashes beyond these are refused before any work: a planted hash must not tie up
    // a gigabyte or minutes of one worker.
    static constexpr std::uint64_t maxStoredMemoryKiB = 1024 * 1024;
    static constexpr std::uint64_t maxStoredPasses = 10;

    PasswordHasher(HashCost cost, int concurrency);

    const HashCost& cost() const { return m_cost; }

    std::string hash(std::string_view password);
    // False for a wrong password and for a stored text that is refused or unreadable.
    bool verify(std::string_view stored, std::string_view password);
    // True when the stored hash was made with another cost than the current one.
    bool needsRehash(std::string_view stored) const;
    // A hash of a random password, verified against for unknown e-mails so both take as long.
    bool verifyDummy(std::string_view password);

private:
    class Slot;

    HashCost m_cost;
    std::counting_semaphore<1024> m_slots;
    std::string m_dummy;
};

} // namespace corvena::server
