#pragma once

#include "database.h"

#include <QLoggingCategory>
#include <QSet>
#include <QString>

#include <mutex>
#include <optional>
#include <utility>

namespace corvena::server {

// Lets one password check per account run at a time, so guesses sent in parallel meet the
// failure count one after another instead of all passing it before any is counted. Over
// PostgreSQL the gate is also an advisory lock, so it holds across every process; the lock is
// taken and given back on the request's one pooled connection.
class CheckGate {
public:
    explicit CheckGate(Database* shared = nullptr)
        : m_shared(shared) {}

    // Held while the check runs; the next one may start once it is gone.
    class Claim {
    public:
        Claim(CheckGate& gate, QString key)
            : m_gate(&gate)
            , m_key(std::move(key)) {}
        Claim(Claim&& other) noexcept
            : m_gate(std::exchange(other.m_gate, nullptr))
            , m_key(std::move(other.m_key)) {}
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;
        Claim& operator=(Claim&&) = delete;
        ~Claim() {
            if (m_gate)
                m_gate->release(m_key);
        }

    private:
        CheckGate* m_gate;
        QString m_key;
    };

    // None while another check of the same key runs, in this process or another.
    std::optional<Claim> claim(const QString& key) {
        {
            const std::lock_guard lock(m_mutex);
            if (m_running.contains(key))
                return std::nullopt;
            m_running.insert(key);
        }
        if (m_shared) {
            bool locked = false;
            try {
                QSqlQuery query = m_shared->run(QStringLiteral("SELECT pg_try_advisory_lock(?, ?)"),
                                                {lockClass, lockKey(key)});
                locked = query.next() && query.value(0).toBool();
            } catch (...) {
                forget(key);
                throw;
            }
            if (!locked) {
                forget(key);
                return std::nullopt;
            }
        }
        return std::optional<Claim>(std::in_place, *this, key);
    }

private:
    // The class half of the advisory lock's two keys (the schema migration uses 87870001).
    static constexpr int lockClass = 87870002;
    // The key is a hexadecimal hash; its first 32 bits name the lock.
    static int lockKey(const QString& key) { return int(key.left(8).toUInt(nullptr, 16)); }

    void forget(const QString& key) {
        const std::lock_guard lock(m_mutex);
        m_running.remove(key);
    }

    void release(const QString& key) {
        if (m_shared) {
            try {
                m_shared->run(QStringLiteral("SELECT pg_advisory_unlock(?, ?)"),
                              {lockClass, lockKey(key)});
            } catch (const std::exception& e) {
                // A lost connection took the lock with it.
                qWarning("check gate: %s", e.what());
            }
        }
        forget(key);
    }

    Database* m_shared;

    std::mutex m_mutex;
    QSet<QString> m_running;
};

} // namespace corvena::server
