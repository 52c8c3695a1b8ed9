#pragma once

#include <QSet>
#include <QString>

#include <mutex>
#include <optional>
#include <utility>

namespace corvena::server {

// Lets one password check per account run at a time, so guesses sent in parallel meet the
// failure count one after another instead of all passing it before any is counted.
class CheckGate {
public:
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

    // None while another check of the same key runs.
    std::optional<Claim> claim(const QString& key) {
        const std::lock_guard lock(m_mutex);
        if (m_running.contains(key))
            return std::nullopt;
        m_running.insert(key);
        return std::optional<Claim>(std::in_place, *this, key);
    }

private:
    void release(const QString& key) {
        const std::lock_guard lock(m_mutex);
        m_running.remove(key);
    }

    std::mutex m_mutex;
    QSet<QString> m_running;
};

} // namespace corvena::server
