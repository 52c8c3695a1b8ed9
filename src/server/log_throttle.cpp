#include "log_throttle.h"

namespace corvena::server {

namespace {

// Causes are error texts; a flood of distinct ones shares one entry rather than memory.
constexpr std::size_t maxCauses = 256;

} // namespace

LogThrottle::LogThrottle(const ServerClock& clock, qint64 intervalMs)
    : m_clock(clock)
    , m_intervalMs(intervalMs) {}

bool LogThrottle::admit(const std::string& cause, int& heldBack) {
    const qint64 now = m_clock.nowMs();
    const std::lock_guard lock(m_mutex);
    const std::string key =
        m_causes.count(cause) || m_causes.size() < maxCauses ? cause : std::string("(other)");
    const auto [entry, fresh] = m_causes.try_emplace(key);
    Cause& known = entry->second;
    if (!fresh && now - known.lastAt < m_intervalMs) {
        ++known.heldBack;
        return false;
    }
    heldBack = known.heldBack;
    known.lastAt = now;
    known.heldBack = 0;
    return true;
}

} // namespace corvena::server
