#pragma once

#include "database.h"
#include "log_throttle.h"

#include <QSet>
#include <QString>

#include <mutex>
#include <optional>
#include <utility>

namespace corvena::server {

// Lets one password check per account run at a time, so guesses sent in parallel meet the
// failure count one after another instead of all passing it before any is counted. Over
// PostgreSQL the gate is also a row in the database (`check_gates`), so it holds across every
// process; the row names its holder and expires after a minute, so a process that died holding
// it blocks nobody for long. Being a row, not a session lock, it lets the request give its
// connection back while it hashes.
class CheckGate {
public:
    // `log` keeps a database outage to one "not released" line per 10 s.
    explicit CheckGate(const ServerClock& clock, Database* shared = nullptr)
        : m_shared(shared)
        , m_log(clock) {}

    // Held while the check runs; the next one may start once it is gone.
    class Claim {
    public:
        Claim(CheckGate& gate, QString key, QString holder)
            : m_gate(&gate)
            , m_key(std::move(key))
            , m_holder(std::move(holder)) {}
        Claim(Claim&& other) noexcept
            : m_gate(std::exchange(other.m_gate, nullptr))
            , m_key(std::move(other.m_key))
            , m_holder(std::move(other.m_holder)) {}
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;
        Claim& operator=(Claim&&) = delete;
        ~Claim() {
            if (m_gate)
                m_gate->release(m_key, m_holder);
        }

    private:
        CheckGate* m_gate;
        QString m_key;
        QString m_holder;
    };

    // None while another check of the same key runs, in this process or another.
    std::optional<Claim> claim(const QString& key);

private:
    void forget(const QString& key);
    void release(const QString& key, const QString& holder);

    Database* m_shared;
    LogThrottle m_log;
    std::mutex m_mutex;
    QSet<QString> m_running;
};

} // namespace corvena::server
