/*
 * Claims a key in two layers: first in this process's set, then, if a shared database was given,
 * as a row there. A claim that loses or fails at the database takes its key out of the set again.
 * Release undoes the row before the set.
 */
#include "check_gate.h"

#include "tokens.h"

#include <QDateTime>

namespace corvena::server {

namespace {

// Longer than any check takes (a hash, seconds at most under load).
constexpr qint64 holdMs = 60 * 1000;

} // namespace

std::optional<CheckGate::Claim> CheckGate::claim(const QString& key) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_running.contains(key))
            return std::nullopt;
        m_running.insert(key);
    }
    // Fresh for each claim, so a release after expiry cannot delete the row of whoever took the
    // key over.
    const QString holder = QString::fromStdString(tokens::randomHex(16));
    if (m_shared) {
        bool claimed = false;
        try {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            // One statement: the row is taken when absent or expired, whichever process asks.
            const auto query = m_shared->run(
                QStringLiteral("INSERT INTO check_gates (gate_key, holder, held_until) VALUES (?, "
                               "?, ?) ON CONFLICT (gate_key) DO UPDATE SET holder = "
                               "excluded.holder, held_until = excluded.held_until WHERE "
                               "check_gates.held_until < ?"),
                {key, holder, now + holdMs, now});
            // A row still held fails the WHERE and counts 0: claimed at 100000, it is held until
            // 160000 and can be taken from 160001.
            claimed = query->numRowsAffected() == 1;
        } catch (...) {
            forget(key);
            throw;
        }
        if (!claimed) {
            forget(key);
            return std::nullopt;
        }
    }
    return std::optional<Claim>(std::in_place, *this, key, holder);
}

void CheckGate::forget(const QString& key) {
    const std::lock_guard lock(m_mutex);
    m_running.remove(key);
}

void CheckGate::release(const QString& key, const QString& holder) {
    if (m_shared) {
        // The claim's destructor calls this; an exception leaving it would end the process.
        try {
            m_shared->run(
                QStringLiteral("DELETE FROM check_gates WHERE gate_key = ? AND holder = ?"),
                {key, holder});
        } catch (const std::exception& e) {
            // The row expires by itself.
            int heldBack = 0;
            if (m_log.admit(e.what(), heldBack)) {
                if (heldBack > 0)
                    qWarning("check gate not released: %s (and %d more like it)", e.what(),
                             heldBack);
                else
                    qWarning("check gate not released: %s", e.what());
            }
        }
    }
    // Last, so the next local claim does not meet this one's row.
    forget(key);
}

} // namespace corvena::server
