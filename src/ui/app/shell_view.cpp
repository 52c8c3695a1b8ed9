/*
 * Keeps one page on screen and replaces it each time ShellState emits changed. The old and new
 * view are not compared, so a signal that leaves the view as it was still builds a fresh page and
 * drops the old one's state. build only chooses the widget, while rebuild handles the swap.
 */
#include "shell_view.h"

#include "app/shell_state.h"
#include "ui/app/studio_page.h"
#include "ui/home/home_screen.h"
#include "ui/settings/settings_screen.h"

#include <QVBoxLayout>

namespace corvena {

ShellView::ShellView(ShellState& shell, ViewContext context, QWidget* parent)
    : QWidget(parent)
    , m_shell(shell)
    , m_context(context) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&shell, &ShellState::changed, this, &ShellView::rebuild);
    rebuild();
}

void ShellView::rebuild() {
    if (m_page) {
        // The old view may still be inside one of its own handlers; it goes once they return.
        m_page->hide();
        m_page->setParent(nullptr);
        m_page->deleteLater();
    }
    m_page = build();
    layout()->addWidget(m_page);
    m_page->show();
}

QWidget* ShellView::build() {
    switch (m_shell.view()) {
    case AppView::home:
        return new HomeScreen(m_shell, m_context, this);
    case AppView::studio:
        return createStudioPage(m_shell, m_context, this);
    case AppView::settings:
        return new SettingsScreen(m_shell, m_context, this);
    }
    // With no default case above, a compiler can warn about an AppView value without a page.
    return nullptr;
}

} // namespace corvena
