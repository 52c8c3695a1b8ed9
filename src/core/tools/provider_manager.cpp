#include "provider_manager.h"

#include "agent/agent_service.h"
#include "platform/command_runner.h"
#include "voice/tts_client.h"
#include "voice/voice_settings.h"

#include <QPointer>

namespace corvena {

namespace {

// Any failure of a check counts as false.
QCoro::Task<bool> agentCheck(AgentService& agent) {
    try {
        co_return (co_await agent.status()).reachable;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> voiceCheck(SystemVoiceSource& voice, CommandRunner& runner) {
    try {
        co_return co_await voice.health(runner);
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> ffmpegCheck(CommandRunner& runner) {
    try {
        co_return co_await runner.exists(QStringLiteral("ffmpeg"));
    } catch (...) {
        co_return false;
    }
}

} // namespace

ProviderManager::ProviderManager(AgentService& agent, TtsClient& tts, CommandRunner& runner)
    : m_agent(agent)
    , m_tts(tts)
    , m_runner(runner) {
    // A failed or answered request tells at once what the next probe would.
    // A probe under way writes its own findings when it ends.
    connect(&m_agent.reachability(), &AgentReachability::changed, this, [this] {
        if (m_probes > 0 || m_agentUp == m_agent.reachability().reachable())
            return;
        m_agentUp = m_agent.reachability().reachable();
        Q_EMIT changed();
    });
}

QCoro::Task<void> ProviderManager::probe() {
    QPointer<ProviderManager> alive(this);
    // A count rather than a flag: when two probes overlap, the first to finish takes it from 2 to
    // 1 and probing() stays true.
    ++m_probes;
    // Tasks start at once, so the three checks run side by side.
    auto agent = agentCheck(m_agent);
    auto voice = voiceCheck(m_tts.voiceSettings().systemSource(), m_runner);
    auto ffmpeg = ffmpegCheck(m_runner);
    const bool agentUp = co_await std::move(agent);
    const bool voiceUp = co_await std::move(voice);
    const bool ffmpegUp = co_await std::move(ffmpeg);
    // The manager may be destroyed during the waits above, so no member is touched between them
    // and this test.
    if (!alive)
        co_return; // the application is closing
    m_agentUp = agentUp;
    m_mediaPhase = voiceUp && ffmpegUp ? MediaPhase::up : MediaPhase::down;
    --m_probes;
    Q_EMIT changed();
}

} // namespace corvena
