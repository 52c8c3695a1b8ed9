/*
 * Keeps the conversation's lines and runs one exchange at a time. A sent line is appended and
 * announced first, then the whole list goes to the agent, and the answer or the failure line
 * follows. The busy flag spans the wait and turns further sends away.
 */
#include "conversation_controller.h"

#include "agent_service.h"

#include <QPointer>

namespace corvena {

const QString ConversationController::failureLine =
    QStringLiteral("Could not reach the local agent. Is Ollama running with a model pulled? "
                   "(ollama serve · ollama pull qwen2.5)");

ConversationController::ConversationController(AgentService& agent, QList<ChatMessage> seed)
    : m_agent(agent)
    , m_lines(std::move(seed)) {}

QCoro::Task<void> ConversationController::send(QString text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || m_busy)
        co_return;
    m_lines.append(ChatMessage{ChatRole::user, trimmed, std::nullopt});
    m_busy = true;
    Q_EMIT changed();

    // Taken before the wait, because it turns null when the controller is destroyed and no member
    // may be touched after that.
    QPointer<ConversationController> alive(this);
    QString answer;
    try {
        // Copied after the append, so the new line is the last one the agent sees.
        QList<ChatMessage> conversation = m_lines;
        answer = co_await m_agent.reply(std::move(conversation));
    } catch (...) {
        // Whatever the failure, the conversation gets an answer line and the busy flag is cleared
        // below.
        answer = failureLine;
    }
    // The studio that owns this controller may have closed while the agent was thinking.
    if (!alive)
        co_return;
    m_lines.append(ChatMessage{ChatRole::agent, answer, std::nullopt});
    m_busy = false;
    Q_EMIT changed();
}

// Works during a send too, so such a line can land between a question and its answer.
void ConversationController::addAgentLine(const QString& text, std::optional<QString> artifact) {
    m_lines.append(ChatMessage{ChatRole::agent, text, std::move(artifact)});
    Q_EMIT changed();
}

} // namespace corvena
