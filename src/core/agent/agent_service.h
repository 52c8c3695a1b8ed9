#pragma once

#include "agent_reachability.h"
#include "chat_answer.h"
#include "models/chat_message.h"
#include "models/scene.h"
#include "ollama_client.h"
#include "platform/asset_files.h"
#include "platform/lifetime.h"

#include <QHash>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

namespace corvena {

struct AgentStatus {
    bool reachable = false;
    QString model;
};

// The production agent: plans scenes from a brief, revises a scene, states a stage's plan and
// answers the conversation. Owns the Ollama client and builds every prompt.
class AgentService {
public:
    AgentService(std::unique_ptr<OllamaClient> client, AssetFiles assets);

    // Never fails.
    QCoro::Task<AgentStatus> status();

    // Follows the outcome of every request to the model server.
    AgentReachability& reachability() { return m_reachability; }

    // A non-empty plan, or throws (OllamaException "Model returned no usable scene plan", the
    // exchange's own failure, or a decode error). The plan is asked for in the stated language
    // (a code or a name), else in the brief's.
    QCoro::Task<QList<Scene>> planScenes(QString brief, QString language = {});
    QCoro::Task<Scene> reviseScene(Scene scene, QString instruction);
    QCoro::Task<QString> summarizeStage(QString stage);
    // The conversation's answer with the plan in view, asked for as the chat answer's JSON: words,
    // or words with a proposed change of the plan. Throws as an exchange does; an answer that
    // cannot be read is an unreadable ChatAnswer.
    QCoro::Task<ChatAnswer> converse(QList<ChatMessage> conversation, QList<Scene> plan);

    // The cached text of a skill file, else the file's text (then cached), else the fallback
    // (not cached, so the next call reads the file again).
    QCoro::Task<QString> skill(QString fileName, QString fallback);

    OllamaClient& client() { return *m_client; }

private:
    // One chat exchange, its outcome reported before it returns or throws.
    QCoro::Task<QString> exchange(QList<OllamaMessage> messages, Json format = nullptr);
    QList<OllamaMessage> withConversation(QString prompt, const QList<ChatMessage>& conversation);

    std::unique_ptr<OllamaClient> m_client;
    AgentReachability m_reachability;
    AssetFiles m_assets;
    QHash<QString, QString> m_skills;
    // Last: the client ends its requests when it goes, which resumes their exchanges.
    Lifetime m_lifetime;
};

} // namespace corvena
