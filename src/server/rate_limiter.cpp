#include "rate_limiter.h"

namespace corvena::server {

RateLimiter::RateLimiter(const ServerClock& clock, int limit, qint64 windowMs)
    : m_clock(clock)
    , m_limit(limit)
    , m_windowMs(windowMs) {}

bool RateLimiter::allow(const std::string& key) {
    const qint64 now = m_clock.nowMs();
    std::lock_guard lock(m_mutex);
    prune(now);
    auto& events = m_events[key];
    while (!events.empty() && events.front() <= now - m_windowMs)
        events.pop_front();
    if (int(events.size()) >= m_limit)
        return false;
    events.push_back(now);
    return true;
}

void RateLimiter::prune(qint64 now) {
    // Forget quiet keys now and then, so many addresses cannot grow the table without end.
    if (now - m_lastPrune < m_windowMs)
        return;
    m_lastPrune = now;
    for (auto it = m_events.begin(); it != m_events.end();) {
        if (it->second.empty() || it->second.back() <= now - m_windowMs)
            it = m_events.erase(it);
        else
            ++it;
    }
}

} // namespace corvena::server
