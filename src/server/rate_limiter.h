#pragma once

#include "server_clock.h"

#include <QString>
#include <QtGlobal>

#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace corvena::server {

class Database;

// At most `limit` events per key within a window. Without a shared database the events are kept
// in the process's memory (a sliding window). With one (PostgreSQL) they are counted there, in
// fixed windows under `scope`, so every process over that database enforces one limit.
class RateLimiter {
public:
    RateLimiter(const ServerClock& clock, int limit, qint64 windowMs, Database* shared = nullptr,
                QString scope = {});

    // Records one event and answers whether it is within the limit; refused events are not
    // recorded, so a client that waits gets through again.
    bool allow(const std::string& key);

private:
    void prune(qint64 now);
    bool allowShared(const std::string& key);

    const ServerClock& m_clock;
    int m_limit;
    qint64 m_windowMs;
    std::mutex m_mutex;
    std::unordered_map<std::string, std::deque<qint64>> m_events;
    qint64 m_lastPrune = 0;
    Database* m_shared;
    QString m_scope;
};

} // namespace corvena::server
