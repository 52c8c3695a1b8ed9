/*
 * Builds the messages for each agent task, sends them to the model and reads what comes back.
 * Planning, stage summaries and chat take their system prompt from skill(), while a revision uses
 * the built-in one. All four then pass through exchange(), which reports reachability before any
 * parsing, so an unusable answer still counts as a server that answered. Coroutines that touch
 * members after a request take a Lifetime watch beforehand, since the service may be destroyed
 * during the wait.
 */
#include "agent_service.h"

#include "agent_parsing.h"
#include "agent_prompts.h"
#include "plan_language.h"
#include "platform/errors.h"

namespace corvena {

namespace {

OllamaMessage system(QString content) {
    return OllamaMessage{QStringLiteral("system"), std::move(content)};
}

OllamaMessage user(QString content) {
    return OllamaMessage{QStringLiteral("user"), std::move(content)};
}

} // namespace

AgentService::AgentService(std::unique_ptr<OllamaClient> client, AssetFiles assets)
    : m_client(std::move(client))
    , m_assets(std::move(assets)) {}

QCoro::Task<AgentStatus> AgentService::status() {
    const Lifetime::Watch alive = m_lifetime.watch();
    const OllamaStatus probe = co_await m_client->status();
    // Past this point m_reachability and m_client are used, and both are gone if the service is;
    // the caller then gets a default, unreachable status.
    if (!alive.alive())
        co_return AgentStatus{};
    m_reachability.report(probe.reachable);
    co_return AgentStatus{probe.reachable, m_client->model()};
}

QCoro::Task<QList<Scene>> AgentService::planScenes(QString brief, QString language) {
    QString prompt = co_await skill(QStringLiteral("stage-scene-plan.md"), prompts::plan());
    // Appended after the skill text is chosen, so the language rule holds for a skill file and for
    // the built-in prompt alike.
    prompt += QLatin1Char('\n') + PlanLanguage::planInstruction(PlanLanguage::of(brief, language));
    QList<OllamaMessage> messages{system(std::move(prompt)),
                                  user(QStringLiteral("Brief: ") + brief)};
    const QString answer = co_await exchange(std::move(messages));
    QList<Scene> scenes = parseScenes(answer);
    if (scenes.isEmpty())
        throw OllamaException(QStringLiteral("Model returned no usable scene plan"));
    co_return scenes;
}

QCoro::Task<Scene> AgentService::reviseScene(Scene scene, QString instruction) {
    QList<OllamaMessage> messages{
        system(prompts::revision() + QLatin1Char(' ') + PlanLanguage::revisionInstruction()),
        user(QStringLiteral("Current headline: \"%1\"\nCurrent subtitle: \"%2\"\nInstruction: %3")
                 .arg(scene.headline, scene.subtitle, instruction)),
    };
    const QString answer = co_await exchange(std::move(messages));
    co_return readRevision(scene, answer);
}

QCoro::Task<QString> AgentService::summarizeStage(QString stage) {
    // The stage forms the file name: "script" reads "stage-script.md". Without such a file the
    // general production prompt is used.
    QString prompt =
        co_await skill(QStringLiteral("stage-%1.md").arg(stage), prompts::production());
    QList<OllamaMessage> messages{
        system(std::move(prompt)),
        user(QStringLiteral("In one short sentence, state what you will do for the \"%1\" stage "
                            "of this video. No preamble.")
                 .arg(stage)),
    };
    co_return co_await exchange(std::move(messages));
}

QList<OllamaMessage> AgentService::withConversation(QString prompt,
                                                    const QList<ChatMessage>& conversation) {
    QList<OllamaMessage> messages{system(std::move(prompt))};
    // The order of the lines is kept behind the system message. Any role other than user is sent
    // as "assistant", which includes the studio's progress lines; artifacts are not sent.
    for (const ChatMessage& line : conversation) {
        messages.append(OllamaMessage{line.role == ChatRole::user ? QStringLiteral("user")
                                                                  : QStringLiteral("assistant"),
                                      line.content});
    }
    return messages;
}

QCoro::Task<ChatAnswer> AgentService::converse(QList<ChatMessage> conversation, QList<Scene> plan) {
    QString prompt = co_await skill(QStringLiteral("production.md"), prompts::production());
    prompt += QStringLiteral("\n\n") + prompts::chatEdit(plan);
    QList<OllamaMessage> messages = withConversation(std::move(prompt), conversation);
    const QString answer = co_await exchange(std::move(messages), chatAnswerSchema());
    // Read against the same copy of the plan that the prompt listed, so scene numbers still match
    // if the studio's plan changed during the wait.
    co_return readChatAnswer(answer, plan);
}

QCoro::Task<QString> AgentService::exchange(QList<OllamaMessage> messages, Json format) {
    const Lifetime::Watch alive = m_lifetime.watch();
    QString answer;
    try {
        answer = co_await m_client->chat(std::move(messages), std::move(format));
    } catch (...) {
        // A service going away ends its requests: nobody is left to tell.
        if (alive.alive())
            m_reachability.report(false);
        // Rethrown unchanged, so callers can tell the kinds of failure apart; reporting does not
        // replace handling.
        throw;
    }
    if (alive.alive())
        m_reachability.report(true);
    co_return answer;
}

QCoro::Task<QString> AgentService::skill(QString fileName, QString fallback) {
    // The cache is checked before the name, which is harmless because only names that pass the
    // separator check below are ever inserted. Cached text is not read again, so an edited skill
    // file has no effect for the life of this service.
    if (const auto cached = m_skills.constFind(fileName); cached != m_skills.constEnd())
        co_return *cached;
    // Skill names are file names inside the skills folder, never paths.
    if (fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\')))
        co_return fallback;
    const auto text = m_assets.readText(QStringLiteral("skills/") + fileName);
    if (!text)
        co_return fallback;
    m_skills.insert(fileName, *text);
    co_return *text;
}

} // namespace corvena
