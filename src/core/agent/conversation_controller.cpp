/*
 * Keeps the chat's lines and runs one exchange with the agent at a time. send() appends the user's
 * line, passes the whole conversation with the current plan to the agent, then appends the answer
 * or a failure line. A proposal is held with the index of its line; since lines are only ever
 * appended, that index stays valid until the proposal is taken or replaced.
 */
#include "conversation_controller.h"

#include "agent_service.h"

#include <QPointer>

namespace corvena {

const QString ConversationController::failureLine =
    QStringLiteral("Could not reach the local agent. Is Ollama running with a model pulled? "
                   "(ollama serve · ollama pull qwen2.5)");

const QString ConversationController::unreadableLine =
    QStringLiteral("The agent's answer could not be read, so nothing was changed (%1).");

ConversationController::ConversationController(AgentService& agent, QList<ChatMessage> seed,
                                               std::function<QList<Scene>()> plan)
    : m_agent(agent)
    , m_plan(std::move(plan))
    , m_lines(std::move(seed)) {}

QCoro::Task<void> ConversationController::send(QString text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || m_busy)
        co_return;
    m_lines.append(ChatMessage{ChatRole::user, trimmed, std::nullopt});
    // Set before changed() is emitted, so a listener that calls send() again is turned away.
    m_busy = true;
    // A new line asks afresh: an earlier proposal is no longer the answer.
    m_proposal.reset();
    m_proposalLine = -1;
    Q_EMIT changed();

    QPointer<ConversationController> alive(this);
    ChatAnswer answer;
    try {
        // The copy already holds the new user line. Earlier failure lines are part of it too and
        // reach the model as agent lines.
        QList<ChatMessage> conversation = m_lines;
        QList<Scene> plan = m_plan ? m_plan() : QList<Scene>{};
        answer = co_await m_agent.converse(std::move(conversation), std::move(plan));
    } catch (...) {
        // Any exception ends up as this line, whatever its cause, so the coroutine still reaches
        // the reset of m_busy.
        answer = ChatAnswer{ChatAnswer::Kind::prose, failureLine, {}};
    }
    // The studio that owns this controller may have closed while the agent was thinking.
    if (!alive)
        co_return;
    if (answer.kind == ChatAnswer::Kind::unreadable) {
        m_lines.append(ChatMessage{ChatRole::agent, unreadableLine.arg(answer.text), std::nullopt});
    } else {
        const bool wordless = answer.text.isEmpty() && answer.kind == ChatAnswer::Kind::proposal;
        m_lines.append(ChatMessage{ChatRole::agent,
                                   wordless ? QStringLiteral("A change to the plan:") : answer.text,
                                   std::nullopt});
        if (answer.kind == ChatAnswer::Kind::proposal) {
            m_proposal = std::move(answer.proposal);
            // Computed after the append, so progress lines added during the wait do not shift it.
            m_proposalLine = m_lines.size() - 1;
        }
    }
    m_busy = false;
    Q_EMIT changed();
}

std::optional<PlanProposal> ConversationController::takeProposal() {
    // Moving from an optional leaves it engaged, so exchange() is what empties it; a second call
    // returns nothing and emits no signal.
    std::optional<PlanProposal> taken = std::exchange(m_proposal, std::nullopt);
    m_proposalLine = -1;
    if (taken)
        Q_EMIT changed();
    return taken;
}

void ConversationController::addAgentLine(const QString& text, std::optional<QString> artifact) {
    m_lines.append(ChatMessage{ChatRole::agent, text, std::move(artifact)});
    Q_EMIT changed();
}

} // namespace corvena
