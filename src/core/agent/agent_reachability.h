#pragma once

#include <QObject>

namespace corvena {

// Whether the model server answered the agent's last request: every probe and every chat
// exchange reports its outcome here, so a view's status follows the server at once instead of
// waiting for the next probe. Emits changed() when the answer flips (or is first known).
class AgentReachability : public QObject {
    Q_OBJECT

public:
    bool known() const { return m_known; }
    bool reachable() const { return m_reachable; }

    void report(bool reachable);

Q_SIGNALS:
    void changed();

private:
    bool m_known = false;
    bool m_reachable = false;
};

} // namespace corvena
