#pragma once

#include "models/chat_message.h"
#include "models/plan_proposal.h"
#include "models/scene.h"

#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace corvena {

class AgentService;

// The lines of the agent conversation: sends the user's lines to the agent with the plan in view,
// appends the answers and takes the studio's own progress lines. An answer that proposes a change
// of the plan keeps it pending, under its line, until it is taken or the next line is sent.
// Emits changed() after every change.
class ConversationController : public QObject {
    Q_OBJECT

public:
    static const QString failureLine;
    static const QString unreadableLine;

    // plan gives the plan as it stands when a line is sent; none: an empty plan.
    ConversationController(AgentService& agent, QList<ChatMessage> seed,
                           std::function<QList<Scene>()> plan = {});

    // A copy, oldest first; later changes do not show in it.
    QList<ChatMessage> messages() const { return m_lines; }
    bool busy() const { return m_busy; }

    // Completes when the exchange is over; never fails. Ignored when the text is blank or a
    // send is already waiting.
    QCoro::Task<void> send(QString text);

    void addAgentLine(const QString& text, std::optional<QString> artifact = std::nullopt);

    // The pending proposal and the index of the line it answers with; none when there is none.
    const std::optional<PlanProposal>& proposal() const { return m_proposal; }
    qsizetype proposalLine() const { return m_proposalLine; }
    // The pending proposal, no longer pending.
    std::optional<PlanProposal> takeProposal();

Q_SIGNALS:
    void changed();

private:
    AgentService& m_agent;
    std::function<QList<Scene>()> m_plan;
    QList<ChatMessage> m_lines;
    bool m_busy = false;
    std::optional<PlanProposal> m_proposal;
    qsizetype m_proposalLine = -1;
};

} // namespace corvena
