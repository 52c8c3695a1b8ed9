/*
 * Turns the gate's state into one visible child widget. RootState::changed runs follow, which
 * works out the face, returns if that face is already up, and otherwise retires the old widget and
 * builds the new one. m_face and m_shownShell record what was built last, for the next call to
 * compare.
 */
#include "root_view.h"

#include "app/root_state.h"
#include "app/shell_state.h"
#include "ui/accounts/auth_screen.h"
#include "ui/app/loading_view.h"
#include "ui/app/shell_view.h"
#include "ui/app/unreachable_view.h"

#include <QVBoxLayout>

namespace corvena {

RootView::RootView(RootState& root, ViewContext context, QWidget* parent)
    : QWidget(parent)
    , m_root(root)
    , m_context(context) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&root, &RootState::changed, this, &RootView::follow);
    follow();
}

void RootView::follow() {
    AuthGate& gate = m_root.gate();
    // The shell is what remains when no test below matches. A missing shell falls back to sign-in,
    // which keeps the dereference in the shell case valid.
    Face face = Face::shell;
    if (gate.shown() == AuthGate::Shown::loading)
        face = Face::loading;
    else if (gate.shown() == AuthGate::Shown::unreachable)
        face = Face::unreachable;
    else if (gate.shown() == AuthGate::Shown::signIn || !m_root.shell())
        face = Face::signIn;
    // A new shell after signing in again gets a new view; a session update alone keeps it.
    if (face == m_face && (face != Face::shell || m_shownShell == m_root.shell()))
        return;
    if (m_current) {
        // The old face may be inside one of its own handlers; it goes once they return.
        m_current->hide();
        // Losing its parent also takes the widget out of the layout at once, ahead of the deferred
        // delete.
        m_current->setParent(nullptr);
        m_current->deleteLater();
    }
    m_face = face;
    // Kept only to compare addresses; it is never dereferenced.
    m_shownShell = m_root.shell();
    switch (face) {
    case Face::loading:
        m_current = new LoadingView(m_context.theme, this);
        break;
    case Face::unreachable:
        m_current = new UnreachableView(gate, m_context.theme, this);
        break;
    case Face::signIn:
        m_current = new AuthScreen(gate, m_context, this);
        break;
    case Face::shell:
    // The tests above never yield none; it is listed to complete the switch.
    case Face::none:
        m_current = new ShellView(*m_root.shell(), m_context, this);
        break;
    }
    layout()->addWidget(m_current);
    m_current->show();
    if (face == Face::unreachable)
        m_current->setFocus();
}

} // namespace corvena
