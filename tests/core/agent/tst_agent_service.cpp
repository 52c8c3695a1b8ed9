/*
 * Runs the agent service against a local HTTP server that plays the Ollama API. A test sets the
 * answer for /api/chat, waits for one call of the service, and then checks both the result and the
 * messages that were sent, since the wording of the prompts is part of what is fixed here. Skill
 * texts come from a temporary asset folder that starts out empty, so the built-in prompts apply
 * until a test writes a file. The last test alone reads the assets that lie beside the executable.
 */
#include "agent/agent_prompts.h"
#include "agent/agent_service.h"
#include "agent/plan_language.h"
#include "models/pipeline_stage.h"
#include "platform/errors.h"
#include "support/ollama_fixtures.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace corvena;
using namespace std::chrono_literals;
using corvena::test::CannedAnswer;
using corvena::test::ollamaChatAnswer;
using corvena::test::TestHttpServer;

namespace {

// at() throws for a missing key and get() for a value that is not a string, so a malformed message
// fails the test instead of reading as empty text.
QString content(const Json& message) {
    return QString::fromStdString(message.at("content").get<std::string>());
}

QString role(const Json& message) {
    return QString::fromStdString(message.at("role").get<std::string>());
}

} // namespace

class TestAgentService : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestHttpServer> m_server;
    // Not reset in cleanup(): the next init() replaces it, and the folder is deleted with the old
    // object.
    std::unique_ptr<QTemporaryDir> m_assets;
    std::unique_ptr<AgentService> m_agent;

    // Writes over an existing skill of that name, which the caching test relies on. The file is
    // closed when this returns, so the service can read the full text straight away. A failed
    // QVERIFY leaves only this helper, not the calling test, though the failure is recorded.
    void writeSkill(const QString& name, const QByteArray& text) {
        QDir().mkpath(m_assets->path() + QStringLiteral("/skills"));
        QFile file(m_assets->path() + QStringLiteral("/skills/") + name);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    // Reads the newest recorded request, so call it after the exchange has been awaited and before
    // the next one starts.
    Json lastMessages() { return test::chatMessages(m_server->requests().last()); }

private Q_SLOTS:
    // The service is given its own client for the server's address and the temporary folder as its
    // only asset location. No skills folder exists yet; writeSkill() creates it.
    void init() {
        m_server = std::make_unique<TestHttpServer>();
        m_assets = std::make_unique<QTemporaryDir>();
        m_agent = std::make_unique<AgentService>(
            std::make_unique<OllamaClient>(m_server->baseUrl().toString()),
            AssetFiles({m_assets->path()}));
    }
    // The agent holds the client that talks to the server, so it goes first.
    void cleanup() {
        m_agent.reset();
        m_server.reset();
    }

    // The model name is reported whether or not the server answers, and even when the server lists
    // no models, so a view can always name it.
    void statusNamesTheModel() {
        m_server->answer("/api/tags", TestHttpServer::json(200, R"({"models": []})"));
        const AgentStatus up = test::waitFor(m_agent->status());
        QVERIFY(up.reachable);
        QCOMPARE(up.model, QStringLiteral("qwen2.5:latest"));
        m_server->close();
        const AgentStatus down = test::waitFor(m_agent->status());
        QVERIFY(!down.reachable);
        QCOMPARE(down.model, QStringLiteral("qwen2.5:latest"));
    }

    // Pins the exact request for a plan: the start of the body, the system prompt with its
    // language line, and the brief as the user's message.
    void planSendsThePlanPromptAndTheBrief() {
        m_server->answer("/api/chat", ollamaChatAnswer(QStringLiteral(
                                          R"([{"title": "Hook", "type": "hero_title"}, {}])")));
        const QList<Scene> plan =
            test::waitFor(m_agent->planScenes(QStringLiteral("  Why bees matter ")));
        // The empty object counts as a scene too; its members get their default values.
        QCOMPARE(plan.size(), 2);

        const QByteArray body = m_server->requests().first().body;
        // Compares the raw bytes, so the order of the keys is fixed as well. With "stream" off,
        // Ollama sends the whole reply as one body.
        QVERIFY(body.startsWith(R"({"model":"qwen2.5:latest","stream":false,"messages":[)"));
        const Json messages = lastMessages();
        QCOMPARE(messages.size(), size_t(2));
        QCOMPARE(role(messages[0]), QStringLiteral("system"));
        const QString full = content(messages[0]);
        // The plan prompt, then the line that asks for the brief's language (English here).
        QCOMPARE(full, prompts::plan() + QLatin1Char('\n') +
                           PlanLanguage::planInstruction(QStringLiteral("en")));
        const QString prompt = prompts::plan();
        // The line count and the aligned pieces below guard the layout of the prompt, which a
        // careless edit of a long literal could change unnoticed.
        QCOMPARE(prompt.split(QLatin1Char('\n')).size(), 13);
        QVERIFY(prompt.contains(
            QStringLiteral("\n  \"data\":     ONLY for bar_chart/pie_chart \u2014 an array")));
        QVERIFY(prompt.contains(QStringLiteral("\n              (e.g. \"ocean waves aerial\")\n")));
        // The service adds its own line break before the language line; one more at the end of the
        // prompt would leave a blank line between them.
        QVERIFY(!prompt.endsWith(QLatin1Char('\n')));
        QCOMPARE(role(messages[1]), QStringLiteral("user"));
        // One space belongs to the "Brief: " prefix and two to the brief, which is sent untrimmed.
        QCOMPARE(content(messages[1]), QStringLiteral("Brief:   Why bees matter "));
    }

    // Without a stated language the one of the brief is used, here Japanese. In the second call
    // the brief is English but "de" is given, and the stated language wins. The image phrases stay
    // English in both.
    void planAsksForTheBriefsLanguageOrTheStatedOne() {
        m_server->answer("/api/chat", ollamaChatAnswer(QStringLiteral(R"([{"title": "フック"}])")));
        test::waitFor(m_agent->planScenes(QStringLiteral("ミツバチが大切な理由")));
        QVERIFY(content(lastMessages()[0])
                    .endsWith(QStringLiteral("\nWrite every title, headline, subtitle and data "
                                             "label in Japanese; keep each \"image\" phrase in "
                                             "English.")));
        QCOMPARE(content(lastMessages()[1]), QStringLiteral("Brief: ミツバチが大切な理由"));
        test::waitFor(m_agent->planScenes(QStringLiteral("Why bees matter"), QStringLiteral("de")));
        QVERIFY(content(lastMessages()[0])
                    .endsWith(QStringLiteral(" label in German; keep each "
                                             "\"image\" phrase in English.")));
    }

    // Three ways to fail, told apart by type: an answer without scenes becomes an OllamaException
    // with its own text, a member of the wrong kind comes through as DecodeError, and an HTTP
    // error is an OllamaException again.
    void planFailures() {
        m_server->answer("/api/chat", ollamaChatAnswer(QStringLiteral("No plan, sorry")));
        try {
            test::waitFor(m_agent->planScenes(QStringLiteral("x")));
            QFAIL("empty plan accepted");
        } catch (const OllamaException& e) {
            QCOMPARE(e.message(), QStringLiteral("Model returned no usable scene plan"));
        }
        m_server->answer("/api/chat", ollamaChatAnswer(QStringLiteral(R"([{"seconds": "4"}])")));
        QVERIFY_THROWS_EXCEPTION(DecodeError,
                                 test::waitFor(m_agent->planScenes(QStringLiteral("x"))));
        m_server->answer("/api/chat", TestHttpServer::json(404, R"({"error": "model not found"})"));
        QVERIFY_THROWS_EXCEPTION(OllamaException,
                                 test::waitFor(m_agent->planScenes(QStringLiteral("x"))));
    }

    // The scene texts go into the prompt exactly as they are, quotes and line break included.
    void reviseSendsTheSceneTextsUnescaped() {
        m_server->answer("/api/chat",
                         ollamaChatAnswer(QStringLiteral(R"({"headline": "Bees feed us"})")));
        Scene scene;
        scene.id = QStringLiteral("gen_3");
        // The %1 would be taken for a placeholder if the message were put together with chained
        // arg() calls, and the subtitle would land inside the headline.
        scene.headline = QStringLiteral("Say \"hi\" %1");
        scene.subtitle = QStringLiteral("Line\nbreak");
        const Scene revised =
            test::waitFor(m_agent->reviseScene(scene, QStringLiteral("Make it about food")));
        QCOMPARE(revised.id, scene.id);
        QCOMPARE(revised.headline, QStringLiteral("Bees feed us"));
        // The answer has no subtitle, so the scene keeps its own.
        QCOMPARE(revised.subtitle, scene.subtitle);

        const Json messages = lastMessages();
        QCOMPARE(content(messages[0]),
                 prompts::revision() + QLatin1Char(' ') + PlanLanguage::revisionInstruction());
        QCOMPARE(content(messages[1]),
                 QStringLiteral(
                     "Current headline: \"Say \"hi\" %1\"\nCurrent subtitle: \"Line\nbreak\"\n"
                     "Instruction: Make it about food"));
    }

    // Follows one stage through three calls: no skill file, a file that has just appeared, and a
    // file changed after it was read. The model's reply is trimmed, while the skill text is sent
    // as it stands, with its final line break.
    void summaryUsesTheStageSkillAndFallsBack() {
        m_server->answer("/api/chat", ollamaChatAnswer(QStringLiteral(" I will gather assets. ")));
        QCOMPARE(test::waitFor(m_agent->summarizeStage(QStringLiteral("assets"))),
                 QStringLiteral("I will gather assets."));
        Json messages = lastMessages();
        QCOMPARE(content(messages[0]), prompts::production()); // no skill file yet
        QCOMPARE(content(messages[1]),
                 QStringLiteral("In one short sentence, state what you will do for the \"assets\" "
                                "stage of this video. No preamble."));

        // The failed read was not cached: the file written now is read on the next call, then
        // kept even when the file changes.
        writeSkill(QStringLiteral("stage-assets.md"), "Assets skill ✓\n");
        test::waitFor(m_agent->summarizeStage(QStringLiteral("assets")));
        QCOMPARE(content(lastMessages()[0]), QStringLiteral("Assets skill ✓\n"));
        writeSkill(QStringLiteral("stage-assets.md"), "changed");
        test::waitFor(m_agent->summarizeStage(QStringLiteral("assets")));
        QCOMPARE(content(lastMessages()[0]), QStringLiteral("Assets skill ✓\n"));

        // A stage name is never a path out of the skills folder.
        writeSkill(QStringLiteral("../stage-x.md"), "outside");
        QCOMPARE(test::waitFor(
                     m_agent->skill(QStringLiteral("../stage-x.md"), QStringLiteral("fallback"))),
                 QStringLiteral("fallback"));
    }

    // The service keeps no conversation of its own here: the caller passes all messages and the
    // current plan, and both go out with the request.
    void converseSendsTheWholeConversationWithThePlanAndTheSchema() {
        writeSkill(QStringLiteral("production.md"), "Production skill");
        m_server->answer("/api/chat", ollamaChatAnswer(QStringLiteral("Sounds good")));
        const QList<ChatMessage> conversation{
            {ChatRole::user, QStringLiteral("A video about bees"), std::nullopt},
            {ChatRole::agent, QStringLiteral("Planned 5 scenes"),
             QStringLiteral("scene_plan · 5 scenes")},
            {ChatRole::user, QStringLiteral("Shorter please"), std::nullopt},
        };
        Scene bees;
        bees.title = QStringLiteral("Hook");
        bees.headline = QStringLiteral("Bees");
        const ChatAnswer answer = test::waitFor(m_agent->converse(conversation, {bees}));
        QCOMPARE(int(answer.kind), int(ChatAnswer::Kind::prose));
        QCOMPARE(answer.text, QStringLiteral("Sounds good"));
        const Json request = Json::parse(m_server->requests().last().body.toStdString());
        // The schema travels in "format", which asks Ollama for an answer of that shape. The
        // canned reply is plain text all the same, and is accepted as prose.
        QVERIFY(request["format"] == chatAnswerSchema());
        const Json messages = lastMessages();
        // One system message followed by the three of the conversation, in their order; the
        // agent's own messages get the role "assistant".
        QCOMPARE(messages.size(), size_t(4));
        const QStringList roles{role(messages[0]), role(messages[1]), role(messages[2]),
                                role(messages[3])};
        QCOMPARE(roles, (QStringList{"system", "user", "assistant", "user"}));
        QCOMPARE(content(messages[0]),
                 QStringLiteral("Production skill\n\n") + prompts::chatEdit({bees}));
        // The scene was given only a title and a headline, so text_card and 4 s are defaults, and
        // the empty subtitle is listed too.
        QVERIFY(content(messages[0])
                    .endsWith(QStringLiteral(
                        "\nScene 1 (Hook, text_card, 4 s): headline \"Bees\", subtitle \"\"")));
        QCOMPARE(content(messages[2]), QStringLiteral("Planned 5 scenes"));
        QCOMPARE(QString::fromStdString(messages[2].dump()),
                 QStringLiteral(R"({"role":"assistant","content":"Planned 5 scenes"})"));
    }

    void exchangesRunSideBySide() {
        m_server->answer("/api/chat",
                         CannedAnswer{200, {}, ollamaChatAnswer(QStringLiteral("ok")).body, 300ms});
        // QCoro tasks start running when they are called, so both exchanges are under way before
        // either is awaited. The 300 ms delay on each answer keeps them open together.
        auto summary = m_agent->summarizeStage(QStringLiteral("edit"));
        auto answer = m_agent->converse({{ChatRole::user, QStringLiteral("hi"), std::nullopt}}, {});
        QVERIFY(m_server->waitForRequests(2, 2s)); // both sent before either was answered
        QCOMPARE(test::waitFor(std::move(summary)), QStringLiteral("ok"));
        QCOMPARE(test::waitFor(std::move(answer)).text, QStringLiteral("ok"));
    }

    // Reads the real asset folder, so it depends on the build having placed the skills beside the
    // test executable.
    void shipsStageSkillsButNotThePlanOrProductionOnes() {
        const AssetFiles shipped = AssetFiles::besideExecutable();
        for (const auto& stage : {"assets", "edit", "compose", "publish"}) {
            const auto text =
                shipped.readText(QStringLiteral("skills/stage-%1.md").arg(QLatin1String(stage)));
            // Checks that the file exists before looking into it, and asks that it mention its own
            // stage, which would catch two files that were mixed up. The stage name is the failure
            // message, as the loop would otherwise not show which one failed.
            QVERIFY2(text && text->contains(QLatin1String(stage)), stage);
        }
        // These two must stay absent, because a file found here would be used in place of the
        // built-in text, as the production.md written in the conversation test is.
        QVERIFY(!shipped.readText(QStringLiteral("skills/stage-scene-plan.md")));
        QVERIFY(!shipped.readText(QStringLiteral("skills/production.md")));
    }
};

QTEST_GUILESS_MAIN(TestAgentService)
#include "tst_agent_service.moc"
