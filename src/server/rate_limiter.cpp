/*
 * Counts events per key and refuses those over the limit, either in memory or in a shared database
 * table. Both paths use the same clock and clear out old entries at most once per window length.
 * The mutex guards the in-memory state, while the shared count relies on a single SQL statement.
 */
#include "rate_limiter.h"

#include "database.h"

namespace corvena::server {

RateLimiter::RateLimiter(const ServerClock& clock, int limit, qint64 windowMs, Database* shared,
                         QString scope)
    : m_clock(clock)
    , m_limit(limit)
    , m_windowMs(windowMs)
    , m_shared(shared)
    , m_scope(std::move(scope)) {}

bool RateLimiter::allowShared(const std::string& key) {
    const qint64 now = m_clock.nowMs();
    // Rounds down to the window start: with a 60000 ms window, 125000 gives 120000.
    const qint64 window = now - now % m_windowMs;
    {
        std::lock_guard lock(m_mutex);
        if (now - m_lastPrune >= m_windowMs) {
            m_lastPrune = now;
            m_shared->run(
                QStringLiteral("DELETE FROM rate_counts WHERE scope = ? AND window_start < ?"),
                {m_scope, window});
        }
    }
    // One statement: the count goes up only while under the limit, whichever process asks.
    const auto counted = m_shared->run(
        QStringLiteral(
            "INSERT INTO rate_counts (scope, address, window_start, events) VALUES (?, ?, "
            "?, 1) ON CONFLICT (scope, address, window_start) DO UPDATE SET events = "
            "rate_counts.events + 1 WHERE rate_counts.events < ?"),
        {m_scope, QString::fromStdString(key), window, m_limit});
    // An insert or an update touches one row; at the limit the WHERE stops the update, so zero
    // rows means refused.
    return counted->numRowsAffected() == 1;
}

bool RateLimiter::allow(const std::string& key) {
    if (m_shared)
        return allowShared(key);
    const qint64 now = m_clock.nowMs();
    std::lock_guard lock(m_mutex);
    // Pruning comes before the lookup below, because erasing the key's entry would leave the
    // events reference dangling.
    prune(now);
    auto& events = m_events[key];
    while (!events.empty() && events.front() <= now - m_windowMs)
        events.pop_front();
    if (int(events.size()) >= m_limit)
        return false;
    events.push_back(now);
    return true;
}

// The caller must hold m_mutex. Times are appended in order, so back() is a key's newest event.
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
