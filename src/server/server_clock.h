#pragma once

#include <QDateTime>

#include <atomic>

namespace corvena::server {

// Milliseconds since the epoch; a seam so tests can move time across expiry limits.
class ServerClock {
public:
    virtual ~ServerClock() = default;
    virtual qint64 nowMs() const = 0;
};

class SystemServerClock final : public ServerClock {
public:
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
};

// A clock that moves only when told; safe to read from the server's worker threads.
class ManualServerClock final : public ServerClock {
public:
    explicit ManualServerClock(qint64 start)
        : m_now(start) {}
    qint64 nowMs() const override { return m_now.load(); }
    void advance(qint64 ms) { m_now += ms; }

private:
    std::atomic<qint64> m_now;
};

constexpr qint64 minuteMs = 60 * 1000;
constexpr qint64 hourMs = 60 * minuteMs;
constexpr qint64 dayMs = 24 * hourMs;

} // namespace corvena::server
