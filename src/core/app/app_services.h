#pragma once

#include "accounts/auth_gate.h"
#include "agent/agent_service.h"
#include "platform/build_settings.h"
#include "platform/clock.h"
#include "platform/ini_preferences.h"
#include "platform/secret_box.h"
#include "platform/version.h"
#include "tools/provider_manager.h"
#include "tools/system_command_runner.h"
#include "updates/auto_update_service.h"
#include "updates/updater.h"
#include "voice/tts_client.h"
#include "voice/voice_settings.h"

#include <memory>

namespace corvena {

class Renderer;
class ShellState;

// The services that live as long as the process, created once at start-up in their order and
// passed down by reference.
class AppServices {
public:
    static constexpr const char* currentVersion = productVersion;

    explicit AppServices(BuildSettings settings = BuildSettings::fromEnvironment());

    // Starts the auto-update hook and returns at once; its outcome is never looked at.
    void start();

    // The shell builder: a new signed-in shell with its own update checker.
    std::unique_ptr<ShellState> makeShell(AccountSession session = {});

    const BuildSettings& settings() const { return m_settings; }
    Clock& clock() { return m_clock; }
    Preferences& preferences() { return m_preferences; }
    SecretBox& secrets() { return m_secrets; }
    AutoUpdateService& autoUpdate() { return m_autoUpdate; }
    AgentService& agent() { return m_agent; }
    SystemCommandRunner& runner() { return m_runner; }
    // Offers the native renderer to every shell made from now on (the desktop application
    // hands it in at start-up: it paints with QtGui, which the core does not link).
    void setNativeRenderer(Renderer* native) { m_native = native; }
    TtsClient& tts() { return m_tts; }
    ProviderManager& provider() { return m_provider; }

private:
    BuildSettings m_settings;
    SystemClock m_clock;
    IniPreferences m_preferences;
    SecretBox m_secrets;
    // Start-up order: the agent first; the update hook is only started once all exist.
    AgentService m_agent;
    SystemCommandRunner m_runner;
    VoiceSettings m_ttsVoiceSettings; // the narration client's own
    TtsClient m_tts;
    ProviderManager m_provider;
    AutoUpdateService m_autoUpdate;
    Updater m_updater;
    Renderer* m_native = nullptr;
};

} // namespace corvena
