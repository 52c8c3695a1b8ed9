#pragma once

#include "agent/agent_service.h"
#include "models/chat_message.h"
#include "paint/app_theme.h"

#include <QList>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace corvena {

class ConversationController;

// The conversation with the production agent: its status, the lines with their artifact cards,
// a thinking row while a reply is awaited, the pending proposal's change under its line, and the
// composer. Return in the empty composer or the card's Apply applies the proposal; Ctrl+Z in a
// composer with nothing of its own to undo takes back the last edit. Lives only while the side
// panel shows it; the conversation itself belongs to the studio.
class AgentChat : public QWidget {
    Q_OBJECT

public:
    AgentChat(ConversationController& conversation, AgentService& agent, const AppTheme& theme,
              QWidget* parent = nullptr);
    ~AgentChat() override;

    QString statusText() const;
    QColor statusColour() const;
    QLineEdit* composerField() const { return m_field; }
    QToolButton* sendButton() const { return m_send; }
    QScrollArea* messageList() const { return m_scroll; }
    QWidget* thinkingRow() const { return m_thinking; }
    int bubbleCount() const { return int(m_bubbles.size()); }
    QWidget* bubble(int index) const { return m_bubbles[index]; }
    bool scrolling() const { return m_scrollAnimation.state() == QAbstractAnimation::Running; }
    // The pending proposal's card (its diff lines and Apply), or null.
    QWidget* proposalCard() const { return m_proposalCard; }
    QPushButton* applyButton() const { return m_apply; }

    void submit();

Q_SIGNALS:
    void applyProposal();
    void undo();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void elideStatus();
    void onConversationChanged();
    void refreshStatus();
    static QCoro::Task<void> probeAgent(AgentService& agent);
    void showLines(const QList<ChatMessage>& lines);
    void showProposal();
    void scrollToEnd();
    void animateTo(int value);

    ConversationController& m_conversation;
    AgentService& m_agent;
    const AppTheme& m_theme;
    QWidget* m_statusDot;
    QLabel* m_statusText;
    QScrollArea* m_scroll;
    QVBoxLayout* m_lines;
    QList<QWidget*> m_bubbles;
    QList<ChatMessage> m_shown;
    QWidget* m_thinking;
    QPointer<QWidget> m_proposalCard;
    QPointer<QPushButton> m_apply;
    QLineEdit* m_field;
    QToolButton* m_send;
    QPropertyAnimation m_scrollAnimation;
    bool m_followEnd = false;
    bool m_refocus = false;
};

} // namespace corvena
