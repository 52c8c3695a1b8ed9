/*
 * Runs a ProviderManager on top of an AgentService that talks to a loopback HTTP server, with a
 * fake command runner standing in for the installed tools. A probe asks the model server and looks
 * up two tools, then reports an agent state and a media phase with one change signal. After that,
 * the outcome of the agent's own exchanges moves the agent state without another probe. init()
 * rebuilds the whole chain, so a test inherits nothing from the one before.
 */
#include "agent/agent_service.h"
#include "platform/errors.h"
#include "platform/ini_preferences.h"
#include "platform/secret_box.h"
#include "support/fake_command_runner.h"
#include "support/isolated_stores.h"
#include "support/ollama_fixtures.h"
#include "support/test_http_server.h"
#include "support/wait_for.h"
#include "tools/provider_manager.h"
#include "voice/tts_client.h"
#include "voice/voice_settings.h"

#include <QSignalSpy>
#include <QTest>

using namespace corvena;
using namespace std::chrono_literals;
using corvena::test::TestHttpServer;

class TestProviderManager : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::IsolatedStores> m_stores;
    std::unique_ptr<TestHttpServer> m_server;
    // Held by value, so the object stays at one address while init() assigns a fresh state over
    // it. That clears the tool table and the delay a previous test set.
    test::FakeCommandRunner m_runner;
    std::unique_ptr<AgentService> m_agent;
    std::unique_ptr<VoiceSettings> m_voice;
    std::unique_ptr<TtsClient> m_tts;
    std::unique_ptr<ProviderManager> m_provider;

private Q_SLOTS:
    void init() {
        m_stores = std::make_unique<test::IsolatedStores>();
        m_server = std::make_unique<TestHttpServer>();
        // An empty model list is enough to count as up: the "all up" row gets no other answer from
        // the server.
        m_server->answer("/api/tags", TestHttpServer::json(200, R"({"models": []})"));
        m_runner = test::FakeCommandRunner();
        m_agent = std::make_unique<AgentService>(
            std::make_unique<OllamaClient>(m_server->baseUrl().toString()), AssetFiles({}));
        m_voice =
            std::make_unique<VoiceSettings>(m_stores->preferences, m_stores->secrets, m_runner);
        m_tts = std::make_unique<TtsClient>(m_runner, *m_voice);
        m_provider = std::make_unique<ProviderManager>(*m_agent, *m_tts, m_runner);
    }
    void cleanup() {
        // Users go before what they were given by reference: the provider before the agent and the
        // speech client, the speech client before the settings, the settings before the stores.
        m_provider.reset();
        m_tts.reset();
        m_voice.reset();
        m_agent.reset();
        m_server.reset();
        m_stores.reset();
    }

    void probeCases_data() {
        QTest::addColumn<bool>("agentServer");
        QTest::addColumn<bool>("speech");
        QTest::addColumn<bool>("ffmpeg");
        QTest::addColumn<bool>("agentUp");
        QTest::addColumn<MediaPhase>("phase");
        QTest::newRow("all up") << true << true << true << true << MediaPhase::up;
        QTest::newRow("speech missing") << true << false << true << true << MediaPhase::down;
        QTest::newRow("ffmpeg missing") << true << true << false << true << MediaPhase::down;
        // The media phase depends on the two tools alone, so it is still up when the agent is
        // down.
        QTest::newRow("agent down") << false << true << true << false << MediaPhase::up;
    }
    void probeCases() {
        QFETCH(bool, agentServer);
        QFETCH(bool, speech);
        QFETCH(bool, ffmpeg);
        QFETCH(bool, agentUp);
        QFETCH(MediaPhase, phase);
        if (!agentServer)
            m_server->close();
        // The speech tool's name comes from the host's profile, so the rows hold on whichever
        // platform runs them.
        m_runner.found = {{PlatformProfile::host().speechTool(), speech},
                          {QStringLiteral("ffmpeg"), ffmpeg}};

        QVERIFY(!m_provider->agentUp());
        QCOMPARE(m_provider->mediaPhase(), MediaPhase::unknown);
        QSignalSpy changes(m_provider.get(), &ProviderManager::changed);
        test::waitFor(m_provider->probe());
        // Both results arrive under one signal, even when agent and phase change together.
        QCOMPARE(changes.size(), 1);
        QCOMPARE(m_provider->agentUp(), agentUp);
        QCOMPARE(m_provider->mediaPhase(), phase);
    }

    void aSlowCheckHoldsTheWholeProbe() {
        m_runner.found = {{PlatformProfile::host().speechTool(), true},
                          {QStringLiteral("ffmpeg"), true}};
        m_runner.existsDelay = 300ms;
        auto probe = m_provider->probe();
        QVERIFY(m_server->waitForRequests(1)); // the agent has answered by now
        // 50 ms is well short of the 300 ms tool check, so a provider that published the agent's
        // answer early would be caught here.
        QTest::qWait(50);
        QVERIFY(!m_provider->agentUp());
        QCOMPARE(m_provider->mediaPhase(), MediaPhase::unknown);
        test::waitFor(std::move(probe));
        QVERIFY(m_provider->agentUp());
        QCOMPARE(m_provider->mediaPhase(), MediaPhase::up);
    }

    void theAgentFollowsEachRequestsOutcome() {
        m_server->answer("/api/chat", test::ollamaChatAnswer(QStringLiteral("Noted.")));
        test::waitFor(m_provider->probe());
        QVERIFY(m_provider->agentUp());

        // The model server stops answering: the failed exchange tells at once, no probe needed.
        m_server->close();
        // Created after the probe, so it counts the exchanges alone: one signal for the failure, a
        // second for the recovery.
        QSignalSpy changes(m_provider.get(), &ProviderManager::changed);
        QVERIFY_THROWS_EXCEPTION(NetworkError, test::waitFor(m_agent->converse({}, {})).text);
        QCOMPARE(changes.size(), 1);
        QVERIFY(!m_provider->agentUp());

        m_server->reopen();
        QCOMPARE(test::waitFor(m_agent->converse({}, {})).text, QStringLiteral("Noted."));
        QCOMPARE(changes.size(), 2);
        QVERIFY(m_provider->agentUp());
    }
};

QTEST_GUILESS_MAIN(TestProviderManager)
#include "tst_provider_manager.moc"
