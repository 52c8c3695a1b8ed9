#pragma once

#include "models/chat_message.h"

#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace corvena {

class AgentService;

// The lines of the agent conversation: sends the user's lines to the agent, appends the answers
// and takes the studio's own progress lines. Emits changed() after every change.
class ConversationController : public QObject {
    Q_OBJECT

public:
    static const QString failureLine;

    ConversationController(AgentService& agent, QList<ChatMessage> seed);

    // A copy, oldest first; later changes do not show in it.
    QList<ChatMessage> messages() const { return m_lines; }
    bool busy() const { return m_busy; }

    // Completes when the exchange is over; never fails. Ignored when the text is blank or a
    // send is already waiting.
    QCoro::Task<void> send(QString text);

    void addAgentLine(const QString& text, std::optional<QString> artifact = std::nullopt);

Q_SIGNALS:
    void changed();

private:
    AgentService& m_agent;
    QList<ChatMessage> m_lines;
    bool m_busy = false;
};

} // namespace corvena
