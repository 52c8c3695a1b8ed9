/*
 * Builds the process-wide services once, wires them to one another and hands them to each new
 * shell.
 */
#include "app_services.h"

#include "shell_state.h"
#include "updates/update_checker.h"

namespace corvena {

// Members initialise in the header's declaration order, so m_settings is filled before m_updater
// reads updateUrl, and m_runner exists before the voice settings and clients that take it.
AppServices::AppServices(BuildSettings settings)
    : m_settings(std::move(settings))
    , m_agent(std::make_unique<OllamaClient>(), AssetFiles::besideExecutable())
    , m_ttsVoiceSettings(m_preferences, m_secrets, m_runner)
    , m_tts(m_runner, m_ttsVoiceSettings)
    , m_provider(m_agent, m_tts, m_runner)
    , m_updater(m_autoUpdate, m_settings.updateUrl) {}

void AppServices::start() {
    // The task completes on its own and catches everything; dropping it does not cancel it.
    m_updater.init();
}

std::unique_ptr<ShellState> AppServices::makeShell(AccountSession session) {
    return std::make_unique<ShellState>(
        ShellInputs{m_clock, m_preferences, m_secrets, m_runner, m_agent, m_tts, m_provider,
                    m_native},
        std::make_unique<UpdateChecker>(m_settings.updateUrl + QStringLiteral("/version.json"),
                                        QString::fromLatin1(currentVersion)),
        std::move(session));
}

} // namespace corvena
