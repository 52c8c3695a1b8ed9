#pragma once

#include "models/media_phase.h"

#include <QObject>
#include <qcoro/qcorotask.h>

namespace corvena {

class AgentService;
class CommandRunner;
class TtsClient;

// Whether the two halves of the local engine are up: the agent (the model server) and the
// media provider (system speech and FFmpeg together). Emits changed() after every probe.
class ProviderManager : public QObject {
    Q_OBJECT

public:
    // The voice check asks the system voice of the narration client's settings, whatever
    // source the user chose.
    ProviderManager(AgentService& agent, TtsClient& tts, CommandRunner& runner);

    bool agentUp() const { return m_agentUp; }
    MediaPhase mediaPhase() const { return m_mediaPhase; }
    // A probe is under way (views may show that the status is being checked).
    bool probing() const { return m_probes > 0; }
    TtsClient& tts() { return m_tts; }

    // Runs the three checks at once and writes both fields when all are done. Never fails.
    QCoro::Task<void> probe();

Q_SIGNALS:
    void changed();

private:
    AgentService& m_agent;
    TtsClient& m_tts;
    CommandRunner& m_runner;
    bool m_agentUp = false;
    MediaPhase m_mediaPhase = MediaPhase::unknown;
    int m_probes = 0;
};

} // namespace corvena
