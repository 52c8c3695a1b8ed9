#pragma once

#include "accounts/auth_client.h"
#include "accounts/auth_gate.h"
#include "accounts/session_store.h"

#include <QObject>

#include <memory>

namespace corvena {

class AppServices;
class ShellState;

// The root view without its window: the account server client, the session store and the gate
// in front of everything, and the signed-in shell built from the gate's session. A new shell is
// built whenever the account signs in again.
class RootState : public QObject {
    Q_OBJECT

public:
    explicit RootState(AppServices& services);
    ~RootState() override;

    AuthGate& gate() { return m_gate; }
    // The signed-in shell, or none while loading or signed out.
    ShellState* shell() { return m_shell.get(); }

Q_SIGNALS:
    void changed();

private:
    void follow();

    AppServices& m_services;
    AuthClient m_client;
    SessionStore m_store;
    AuthGate m_gate;
    std::unique_ptr<ShellState> m_shell;
    std::optional<QString> m_shellAccount;
};

} // namespace corvena
