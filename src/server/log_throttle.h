#pragma once

#include "server_clock.h"

#include <map>
#include <mutex>
#include <string>

namespace corvena::server {

// Keeps an outage from writing a line per request: one line per cause and interval, the next
// one telling how many were held back meanwhile.
class LogThrottle {
public:
    explicit LogThrottle(const ServerClock& clock, qint64 intervalMs = 10 * 1000);

    // Whether a line about `cause` goes out now; `heldBack` is then the number of lines about it
    // held back since its last one.
    bool admit(const std::string& cause, int& heldBack);

private:
    struct Cause {
        qint64 lastAt = 0;
        int heldBack = 0;
    };

    const ServerClock& m_clock;
    qint64 m_intervalMs;
    std::mutex m_mutex;
    std::map<std::string, Cause> m_causes;
};

} // namespace corvena::server
