#pragma once

#include "server_clock.h"

#include <QtGlobal>

#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace corvena::server {

// At most `limit` events per key within a sliding window. Kept in the process's memory: behind a
// load balancer each process counts its own share.
class RateLimiter {
public:
    RateLimiter(const ServerClock& clock, int limit, qint64 windowMs);

    // Records one event and answers whether it is within the limit; refused events are not
    // recorded, so a client that waits gets through again.
    bool allow(const std::string& key);

private:
    void prune(qint64 now);

    const ServerClock& m_clock;
    int m_limit;
    qint64 m_windowMs;
    std::mutex m_mutex;
    std::unordered_map<std::string, std::deque<qint64>> m_events;
    qint64 m_lastPrune = 0;
};

} // namespace corvena::server
