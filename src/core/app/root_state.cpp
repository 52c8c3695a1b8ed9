#include "root_state.h"

#include "app_services.h"
#include "shell_state.h"

namespace corvena {

RootState::RootState(AppServices& services)
    : m_services(services)
    , m_client(services.settings().accountUrl)
    , m_store(services.preferences(), services.secrets())
    , m_gate(m_client, m_store) {
    connect(&m_gate, &AuthGate::changed, this, &RootState::follow);
    follow();
}

RootState::~RootState() = default;

void RootState::follow() {
    const auto& account = m_gate.account();
    if (m_gate.shown() != AuthGate::Shown::signedIn || !account) {
        m_shell.reset();
        m_shellAccount.reset();
    } else if (!m_shell || m_shellAccount != account->id) {
        // Signed in (again): a new shell with its own stores, as after a sign-out and sign-in.
        m_shell = m_services.makeShell(m_gate.session());
        m_shellAccount = account->id;
    } else {
        m_shell->setSession(m_gate.session());
    }
    Q_EMIT changed();
}

} // namespace corvena
