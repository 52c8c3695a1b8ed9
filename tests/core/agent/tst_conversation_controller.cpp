/*
 * Checks how ConversationController keeps its list of lines while it talks to a real AgentService
 * backed by a test HTTP server. A send adds the user's line at once, asks the agent with the
 * conversation so far, and adds the answer or a fixed error line when the exchange ends. The tests
 * follow this through the changed signal, the busy flag, the message list and the number of
 * requests the server saw. Delayed answers open a window in which a second send, an agent line or
 * the controller's destruction can happen while the first send is pending.
 */
#include "agent/agent_service.h"
#include "agent/conversation_controller.h"
#include "support/ollama_fixtures.h"
#include "support/wait_for.h"

#include <QSignalSpy>
#include <QTest>

using namespace corvena;
using namespace std::chrono_literals;
using corvena::test::CannedAnswer;
using corvena::test::ollamaChatAnswer;
using corvena::test::TestHttpServer;

class TestConversationController : public QObject {
    Q_OBJECT

private:
    // The server outlives the agent, and the agent outlives the controllers, which are locals of
    // the tests and are built on a reference to it.
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<AgentService> m_agent;
    // Shared by the tests and never changed. With these two lines in place, the user's line lands
    // at index 2 and the answer at index 3.
    const QList<ChatMessage> m_seed{{ChatRole::user, QStringLiteral("Brief"), std::nullopt},
                                    {ChatRole::agent, QStringLiteral("Plan ready"), std::nullopt}};

private Q_SLOTS:
    void init() {
        m_server = std::make_unique<TestHttpServer>();
        // No asset folders are given, as these tests count the system message but do not look at
        // its text.
        m_agent = std::make_unique<AgentService>(
            std::make_unique<OllamaClient>(m_server->baseUrl().toString()), AssetFiles({}));
    }
    void cleanup() {
        m_agent.reset();
        m_server.reset();
    }

    void sendAppendsTheTrimmedLineAndTheAnswer() {
        m_server->answer("/api/chat", ollamaChatAnswer(QStringLiteral("Happy to help")));
        QList<ChatMessage> seed = m_seed;
        ConversationController conversation(*m_agent, seed);
        seed.clear(); // the controller keeps its own copy
        QSignalSpy changes(&conversation, &ConversationController::changed);
        // A copy taken before the send. It must still hold two lines afterwards, so a list handed
        // out earlier does not grow with the conversation.
        const QList<ChatMessage> before = conversation.messages();

        test::waitFor(conversation.send(QStringLiteral("  Make it shorter \n")));
        // One signal for the user's line and one for the answer; the busy flag going on and off
        // adds none.
        QCOMPARE(changes.size(), 2);
        QVERIFY(!conversation.busy());
        QCOMPARE(before.size(), 2);
        const QList<ChatMessage> lines = conversation.messages();
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[2],
                 (ChatMessage{ChatRole::user, QStringLiteral("Make it shorter"), std::nullopt}));
        QCOMPARE(lines[3],
                 (ChatMessage{ChatRole::agent, QStringLiteral("Happy to help"), std::nullopt}));
        const Json sent = test::chatMessages(m_server->requests().first());
        QCOMPARE(sent.size(), size_t(4)); // system, then the three lines up to the user's
        QCOMPARE(sent[3]["content"].get<std::string>(), std::string("Make it shorter"));
    }

    // Text that is empty after trimming adds no line, sends no signal and makes no request. The
    // returned task must still complete, or the wait here would not end well.
    void blankSendsDoNothing() {
        ConversationController conversation(*m_agent, m_seed);
        QSignalSpy changes(&conversation, &ConversationController::changed);
        test::waitFor(conversation.send(QStringLiteral(" \t\n")));
        QCOMPARE(changes.size(), 0);
        QCOMPARE(conversation.messages(), m_seed);
        QVERIFY(m_server->requests().isEmpty());
    }

    void busyHoldsBackSendsButNotAgentLines() {
        // The 300 ms delay keeps the first send pending while the next steps run.
        m_server->answer(
            "/api/chat",
            CannedAnswer{200, {}, ollamaChatAnswer(QStringLiteral("Done")).body, 300ms});
        ConversationController conversation(*m_agent, {});
        auto first = conversation.send(QStringLiteral("first"));
        // Nothing has been waited for yet, so send() sets the flag before it returns.
        QVERIFY(conversation.busy());
        test::waitFor(conversation.send(QStringLiteral("second"))); // ignored at once
        conversation.addAgentLine(QStringLiteral("Stage approved"),
                                  QStringLiteral("assets · 5 scenes"));
        test::waitFor(std::move(first));
        QVERIFY(!conversation.busy());

        // The answer is added at the end when it arrives, not next to its question: "first", then
        // the line added meanwhile, then "Done". The ignored "second" leaves neither a line nor a
        // request.
        const QList<ChatMessage> lines = conversation.messages();
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0].content, QStringLiteral("first"));
        QCOMPARE(lines[1], (ChatMessage{ChatRole::agent, QStringLiteral("Stage approved"),
                                        QStringLiteral("assets · 5 scenes")}));
        QCOMPARE(lines[2].content, QStringLiteral("Done"));
        QCOMPARE(m_server->requests().size(), 1);
    }

    void anyAgentFailureBecomesTheFixedLine_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("http error") << 500 << QByteArray(R"({"error": "boom"})");
        QTest::newRow("no content") << 200 << QByteArray(R"({"message": {}})");
        QTest::newRow("not json") << 200 << QByteArray("garbage");
        // Status 0 is no HTTP status; it tells the test to close the server instead of setting an
        // answer.
        QTest::newRow("unreachable") << 0 << QByteArray();
    }
    void anyAgentFailureBecomesTheFixedLine() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        if (status == 0)
            m_server->close();
        else
            m_server->answer("/api/chat", TestHttpServer::json(status, body));
        ConversationController conversation(*m_agent, m_seed);
        // The failure must not come out of send() as an exception, whichever kind it was. The flag
        // has to be cleared on this path too, or the conversation would accept no further sends.
        test::waitFor(conversation.send(QStringLiteral(" hello ")));
        QVERIFY(!conversation.busy());
        const QList<ChatMessage> lines = conversation.messages();
        // The user's line stays, trimmed, and the error takes the place of the answer: 2 + 2
        // lines.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[2].content, QStringLiteral("hello"));
        QCOMPARE(lines[3], (ChatMessage{ChatRole::agent,
                                        QStringLiteral("Could not reach the local agent. Is Ollama "
                                                       "running with a model pulled? (ollama serve "
                                                       "· ollama pull qwen2.5)"),
                                        std::nullopt}));
    }

    void anAnswerAfterTheControllerIsGoneIsDropped() {
        m_server->answer(
            "/api/chat",
            CannedAnswer{200, {}, ollamaChatAnswer(QStringLiteral("late")).body, 200ms});
        auto conversation = std::make_unique<ConversationController>(*m_agent, m_seed);
        int changes = 0;
        connect(conversation.get(), &ConversationController::changed, this, [&] { ++changes; });
        // The user's line is added inside send() itself, so one change is counted before any
        // waiting.
        auto pending = conversation->send(QStringLiteral("hi"));
        QCOMPARE(changes, 1); // the user's line
        // Destroyed while the answer is still held back for 200 ms. The pending task must be able
        // to finish without its controller.
        conversation.reset();
        // Completes without touching the gone controller (the asan preset also sees any access).
        test::waitFor(std::move(pending));
        QCOMPARE(m_server->requests().size(), 1); // the answer did arrive...
        QCOMPARE(changes, 1);                     // ...and changed nothing
        // The agent it asked is untouched and serves the next conversation.
        m_server->answer("/api/chat", ollamaChatAnswer(QStringLiteral("again")));
        ConversationController next(*m_agent, m_seed);
        test::waitFor(next.send(QStringLiteral("hi")));
        QCOMPARE(next.messages().last().content, QStringLiteral("again"));
    }
};

// Provides the event loop that the signals and the network need, without a GUI.
QTEST_GUILESS_MAIN(TestConversationController)
#include "tst_conversation_controller.moc"
