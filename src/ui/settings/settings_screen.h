/*
 * Declares the settings page, whose parts are created once in the constructor and live as long as
 * it does, except the catalogue's sections, which are replaced on each rebuild.
 */
#pragma once

#include "ui/app/view_context.h"

#include <QWidget>

class QVBoxLayout;

namespace corvena {

class AccountCard;
class ShellState;
class SourceCard;

// The signed-in account, the voice and image sources, and the provider catalogue by capability.
class SettingsScreen : public QWidget {
    Q_OBJECT

public:
    SettingsScreen(ShellState& shell, ViewContext context, QWidget* parent = nullptr);

    AccountCard& accountCard() const { return *m_account; }
    SourceCard& voiceCard() const { return *m_voice; }
    SourceCard& mediaCard() const { return *m_media; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildHeader();
    void rebuildCatalogue();

    // Held by reference, so the shell has to outlive the screen.
    ShellState& m_shell;
    ViewContext m_context;
    AccountCard* m_account = nullptr;
    SourceCard* m_voice = nullptr;
    SourceCard* m_media = nullptr;
    // Don't keep pointers to its sections across a voice card edit.
    QWidget* m_catalogue = nullptr;
    QWidget* m_back = nullptr;
};

} // namespace corvena
