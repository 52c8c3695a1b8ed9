/*
 * Stores the latest outcome and signals only a first or different one.
 */
#include "agent_reachability.h"

namespace corvena {

void AgentReachability::report(bool reachable) {
    if (m_known && m_reachable == reachable)
        return;
    m_known = true;
    m_reachable = reachable;
    Q_EMIT changed();
}

} // namespace corvena
