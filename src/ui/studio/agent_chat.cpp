/*
 * Shows a conversation with an agent as a status bar, a scrolling list of bubbles and a message
 * field. Text goes out through submit() to the conversation controller, and its changed() signal
 * brings the lines back: showLines() compares them with the copy in m_shown, adds or rebuilds
 * bubbles, then places the proposal card and the busy state, after which scrollToEnd() follows the
 * new end. The status bar is fed separately by the agent's reachability. Applying a proposal and
 * undoing an edit are only signalled here, for the owner to carry out.
 */
#include "agent_chat.h"

#include "agent/conversation_controller.h"
#include "studio_controls.h"
#include "ui/theme/icons.h"
#include "ui/widgets/icon_glyph.h"
#include "ui/widgets/spinner.h"

#include <QApplication>
#include <QEasingCurve>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvena {

namespace {

// The most a message box or a proposal card may take, in pixels; shorter messages get a narrower
// box.
constexpr int bubbleWidth = 240;
constexpr int cardTextWidth = 200; // the list's width less the card's icons and padding

// A filled disc whose colour is the whole message. setColour() has to call update(), since
// changing the member alone would not repaint it.
class Dot : public QWidget {
public:
    explicit Dot(QWidget* parent)
        : QWidget(parent) {
        setFixedSize(8, 8);
    }
    void setColour(const QColor& colour) {
        m_colour = colour;
        update();
    }
    QColor colour() const { return m_colour; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_colour);
        painter.drawEllipse(rect());
    }

private:
    QColor m_colour;
};

// One line: who speaks, the box with the text, and the artifact card when there is one.
QWidget* makeBubble(const ChatMessage& line, const AppTheme& theme, QWidget* parent) {
    const bool user = line.role == ChatRole::user;
    auto* row = new QWidget(parent);
    row->setObjectName(user ? QStringLiteral("userBubble") : QStringLiteral("agentBubble"));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    const Qt::Alignment side = user ? Qt::AlignRight : Qt::AlignLeft;

    auto* who = new QLabel(user ? QStringLiteral("You") : QStringLiteral("Agent"), row);
    who->setObjectName(QStringLiteral("bubbleRole"));
    who->setFont(theme.font(11));
    who->setStyleSheet(QStringLiteral("color: %1;").arg(theme.textMuted.name()));
    column->addWidget(who, 0, side);

    auto* box = new QLabel(row);
    box->setObjectName(QStringLiteral("bubbleText"));
    box->setTextFormat(Qt::RichText);
    box->setWordWrap(true);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->setFont(theme.font(13));
    // As wide as the text needs, at most the bubble width; longer lines wrap inside it.
    int longest = 0;
    // Built from the box's own font, so the font must be set before this. The widest line decides
    // the width: 100 pixels of text give a box of 132, while 300 would give 332 and is held at
    // 240, where the text wraps.
    const QFontMetrics metrics(box->font());
    for (const QString& part : line.content.split(QLatin1Char('\n')))
        longest = std::max(longest, metrics.horizontalAdvance(part));
    // The padding, the border and the text document's own margin.
    box->setFixedWidth(std::min(bubbleWidth, longest + 32));
    // The content is escaped first and the line breaks turned into tags second; the other way
    // round the tags themselves would be escaped and show as text. Because of the escaping, a
    // message containing "<b>" shows those characters instead of turning bold.
    box->setText(
        QStringLiteral("<div style=\"line-height:135%\">%1</div>")
            .arg(line.content.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
    // Screen readers get the plain message, without the markup wrapped around it.
    box->setAccessibleName(line.content);
    box->setStyleSheet(
        QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 10px;"
                       " padding: 8px 10px; color: %3; }")
            .arg((user ? theme.raised : theme.stageBackground).name(), theme.border.name(),
                 theme.text.name()));
    // A row with stretch on the far side keeps the box to its side and lets it wrap.
    auto* boxRow = new QHBoxLayout;
    boxRow->setContentsMargins(0, 0, 0, 0);
    if (user)
        boxRow->addStretch(1);
    boxRow->addWidget(box);
    if (!user)
        boxRow->addStretch(1);
    column->addLayout(boxRow);

    if (line.artifact) {
        column->addSpacing(3); // 6 below the box with the column's spacing
        auto* card = new QWidget(row);
        card->setObjectName(QStringLiteral("artifactCard"));
        card->setAttribute(Qt::WA_StyledBackground);
        card->setStyleSheet(
            QStringLiteral("QWidget#artifactCard { background: rgba(167, 139, 250, 31);"
                           " border: 1px solid rgba(167, 139, 250, 102); border-radius: 8px; }"));
        auto* cardLayout = new QHBoxLayout(card);
        cardLayout->setContentsMargins(8, 6, 8, 6);
        cardLayout->setSpacing(6);
        cardLayout->addWidget(new IconGlyph(QStringLiteral("description"), theme.violet, 14, card));
        // One line; a caption wider than the list is cut with an ellipsis.
        auto* caption = new QLabel(card);
        caption->setObjectName(QStringLiteral("artifactText"));
        caption->setFont(theme.monoFont(11));
        // Measured with the caption's font, which must already be set. The cut is made once, for a
        // fixed width, and the tooltip keeps the full text.
        caption->setText(QFontMetrics(caption->font())
                             .elidedText(*line.artifact, Qt::ElideRight, cardTextWidth));
        caption->setToolTip(*line.artifact);
        caption->setStyleSheet(QStringLiteral("color: %1;").arg(theme.text.name()));
        cardLayout->addWidget(caption, 1);
        cardLayout->addWidget(new IconGlyph(QStringLiteral("open_in_new"), theme.violet, 14, card));
        column->addWidget(card, 0, side);
    }
    return row;
}

// The change a proposal would make, one line per field, and the button that applies it.
QWidget* makeProposalCard(const PlanProposal& proposal, const AppTheme& theme, QWidget* parent,
                          QPushButton*& apply) {
    auto* card = new QWidget(parent);
    card->setObjectName(QStringLiteral("proposalCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(
        QStringLiteral("QWidget#proposalCard { background: rgba(167, 139, 250, 31);"
                       " border: 1px solid rgba(167, 139, 250, 102); border-radius: 8px; }"));
    // A maximum rather than a fixed width: the card may be narrower, and its wrapped lines grow
    // downwards.
    card->setMaximumWidth(bubbleWidth);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(4);
    column->addWidget(makeCaption(QStringLiteral("Proposed change"), theme, card));
    const QStringList lines = proposal.diffLines();
    for (const QString& line : lines) {
        auto* label = new QLabel(line, card);
        label->setObjectName(QStringLiteral("proposalLine"));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setFont(theme.font(12));
        label->setStyleSheet(QStringLiteral("color: %1;").arg(theme.text.name()));
        column->addWidget(label);
    }
    // Handed back through the reference parameter so that the caller can connect it and watch its
    // focus. The card is its parent and deletes it.
    apply = new QPushButton(QStringLiteral("Apply"), card);
    apply->setObjectName(QStringLiteral("applyProposal"));
    apply->setAccessibleName(QStringLiteral("Apply the proposed change"));
    // A screen reader user who lands on the button hears what it would change without first
    // visiting each line.
    apply->setAccessibleDescription(lines.join(QLatin1Char('\n')));
    apply->setToolTip(QStringLiteral("Apply (Return in the empty message field) · Ctrl+Z undoes"));
    apply->setCursor(Qt::PointingHandCursor);
    apply->setFont(theme.font(12));
    apply->setStyleSheet(
        QStringLiteral("QPushButton { background: rgba(167, 139, 250, 56); color: %1;"
                       " border: 1px solid rgba(167, 139, 250, 140); border-radius: 6px;"
                       " padding: 4px 14px; }"
                       " QPushButton:hover { background: rgba(167, 139, 250, 90); }"
                       " QPushButton:focus { border: 2px solid %1; }")
            .arg(theme.text.name()));
    column->addWidget(apply, 0, Qt::AlignLeft);
    card->setAccessibleName(QStringLiteral("Proposed change"));
    return card;
}

} // namespace

// Keeps references to the conversation, the agent and the theme, not copies. The widgets are built
// first and the current messages shown last, because showLines() touches the line layout, the
// thinking row, the field and the send button.
AgentChat::AgentChat(ConversationController& conversation, AgentService& agent,
                     const AppTheme& theme, QWidget* parent)
    : QWidget(parent)
    , m_conversation(conversation)
    , m_agent(agent)
    , m_theme(theme) {
    setObjectName(QStringLiteral("agentChat"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* statusBar = new QWidget(this);
    statusBar->setObjectName(QStringLiteral("chatStatusBar"));
    statusBar->setAttribute(Qt::WA_StyledBackground);
    auto* statusLayout = new QHBoxLayout(statusBar);
    statusLayout->setContentsMargins(14, 8, 14, 8);
    statusLayout->setSpacing(8);
    auto* dot = new Dot(statusBar);
    dot->setObjectName(QStringLiteral("chatStatusDot"));
    // Held as a plain QWidget because Dot is known only inside this source file; refreshStatus()
    // casts it back.
    m_statusDot = dot;
    statusLayout->addWidget(dot);
    m_statusText = new QLabel(statusBar);
    m_statusText->setObjectName(QStringLiteral("chatStatus"));
    m_statusText->setFont(theme.monoFont(11));
    m_statusText->setStyleSheet(QStringLiteral("color: %1;").arg(theme.textSecondary.name()));
    m_statusText->setMinimumWidth(20);
    // With an ignored size hint a long model name cannot widen the panel. The label takes the room
    // the layout gives it, and elideStatus() cuts the text to fit.
    m_statusText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusLayout->addWidget(m_statusText, 1);
    auto* local = new QLabel(QStringLiteral("local"), statusBar);
    local->setFont(theme.font(11));
    local->setStyleSheet(QStringLiteral("color: %1;").arg(theme.textMuted.name()));
    statusLayout->addWidget(local);
    layout->addWidget(statusBar);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("messageList"));
    m_scroll->setAccessibleName(QStringLiteral("Conversation with the agent"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent: setWidget() below hands it to the scroll area, which then owns it.
    auto* list = new QWidget;
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(12, 12, 12, 12);
    listLayout->setSpacing(12);
    // Bubbles and the proposal card go into this inner layout. The thinking row and the stretch
    // follow it in the outer one, so a line appended here still lands above the thinking row.
    m_lines = new QVBoxLayout;
    m_lines->setSpacing(12);
    listLayout->addLayout(m_lines);
    m_thinking = new QWidget(list);
    m_thinking->setObjectName(QStringLiteral("thinkingRow"));
    auto* thinkingLayout = new QHBoxLayout(m_thinking);
    thinkingLayout->setContentsMargins(0, 0, 0, 0);
    thinkingLayout->setSpacing(8);
    thinkingLayout->addWidget(new Spinner(theme.violet, 14, m_thinking));
    auto* thinkingText = new QLabel(QStringLiteral("Agent is thinking…"), m_thinking);
    thinkingText->setStyleSheet(QStringLiteral("color: %1;").arg(theme.textSecondary.name()));
    thinkingText->setFont(theme.font(12));
    thinkingLayout->addWidget(thinkingText);
    thinkingLayout->addStretch(1);
    listLayout->addWidget(m_thinking);
    // Takes up the spare height, so a short conversation stays at the top instead of spreading
    // out.
    listLayout->addStretch(1);
    m_scroll->setWidget(list);
    layout->addWidget(m_scroll, 1);

    auto* composer = new QWidget(this);
    composer->setObjectName(QStringLiteral("composer"));
    composer->setAttribute(Qt::WA_StyledBackground);
    auto* composerLayout = new QHBoxLayout(composer);
    composerLayout->setContentsMargins(12, 10, 12, 12);
    composerLayout->setSpacing(6);
    m_field = new QLineEdit(composer);
    m_field->setObjectName(QStringLiteral("composerField"));
    m_field->setPlaceholderText(QStringLiteral("Message the agent…"));
    m_field->setAccessibleName(QStringLiteral("Message to the agent"));
    m_field->setAccessibleDescription(m_field->placeholderText());
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        // Return in the empty field applies what the agent proposed.
        if (m_field->text().isEmpty() && m_conversation.proposal())
            Q_EMIT applyProposal();
        else
            submit();
    });
    // The filter sees key presses before the field does, which is what lets eventFilter() take
    // Ctrl+Z away from it.
    m_field->installEventFilter(this);
    composerLayout->addWidget(m_field, 1);
    m_send = makeIconButton(QStringLiteral("arrow_upward"), QStringLiteral("Send"), theme.violet,
                            20, composer);
    m_send->setObjectName(QStringLiteral("sendButton"));
    connect(m_send, &QToolButton::clicked, this, &AgentChat::submit);
    composerLayout->addWidget(m_send);
    layout->addWidget(composer);

    // The animation drives the scroll bar's own "value" property, so the list moves just as if the
    // bar were dragged.
    m_scrollAnimation.setTargetObject(m_scroll->verticalScrollBar());
    m_scrollAnimation.setPropertyName("value");
    m_scrollAnimation.setDuration(200);
    m_scrollAnimation.setEasingCurve(QEasingCurve::OutCubic);
    // The list may still grow once the new line is laid out; the scroll then aims at the new end.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this](int, int maximum) {
                if (m_followEnd && m_scrollAnimation.endValue().toInt() != maximum)
                    animateTo(maximum);
            });
    // finished() comes when the animation reaches its end, not when animateTo() stops it halfway
    // to aim anew, so a retargeted scroll goes on following. Afterwards a change of range leaves
    // the reader's position alone.
    connect(&m_scrollAnimation, &QPropertyAnimation::finished, this,
            [this] { m_followEnd = false; });

    connect(&m_conversation, &ConversationController::changed, this,
            &AgentChat::onConversationChanged);
    // The conversation may already hold lines when the chat is created, and no changed() would
    // announce those.
    showLines(m_conversation.messages());
    // Every request's outcome shows at once; the probe gives the first one to a new chat.
    connect(&m_agent.reachability(), &AgentReachability::changed, this, &AgentChat::refreshStatus);
    refreshStatus();
    probeAgent(m_agent);
    scrollToEnd();
}

// The members are destroyed before the QObject base drops its connections. A changed() arriving in
// between would run showLines() on lists that no longer exist, hence the explicit disconnect while
// they still do.
AgentChat::~AgentChat() {
    m_scrollAnimation.stop();
    disconnect(&m_conversation, nullptr, this, nullptr);
    // Not the agent's reachability: the agent may be gone first (a shell rebuilt), and Qt drops
    // that connection with this object anyway.
}

// Until a first outcome is known the text is "connecting…", so a new chat does not claim to be
// offline before anything was asked.
QString AgentChat::statusText() const {
    const AgentReachability& reachability = m_agent.reachability();
    if (!reachability.known())
        return QStringLiteral("connecting…");
    return reachability.reachable() ? m_agent.client().model() : QStringLiteral("agent offline");
}

// Only reachable() is asked, so waiting for the first answer has no colour of its own; the text
// beside the dot tells that state from being offline.
QColor AgentChat::statusColour() const {
    return m_agent.reachability().reachable() ? m_theme.green : m_theme.amber;
}

void AgentChat::refreshStatus() {
    // The cast relies on the constructor having stored a Dot in m_statusDot.
    static_cast<Dot*>(m_statusDot)->setColour(statusColour());
    const QString text = statusText();
    // The tooltip gets the full text, since the label may show only a part of it.
    m_statusText->setToolTip(text);
    elideStatus();
}

// Static, with the agent passed in, so the suspended coroutine holds no pointer to the chat and
// the chat may be deleted before the answer comes. The agent has to live until then.
QCoro::Task<void> AgentChat::probeAgent(AgentService& agent) {
    // The answer lands in the agent's reachability, which outlives the chat.
    co_await agent.status();
}

// Starts from statusText() each time, never from the label's shortened text; otherwise letters cut
// in a narrow panel would not come back when it widens.
void AgentChat::elideStatus() {
    // One line, cut with an ellipsis when the model's name is longer than the bar.
    const int room = std::max(20, m_statusText->width());
    m_statusText->setText(
        m_statusText->fontMetrics().elidedText(statusText(), Qt::ElideRight, room));
}

void AgentChat::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    elideStatus();
}

// Runs for any change the controller reports, a mere change of the busy state included, so each of
// them also scrolls to the end.
void AgentChat::onConversationChanged() {
    showLines(m_conversation.messages());
    scrollToEnd();
}

// Entry i of m_bubbles is the widget for entry i of m_shown, and both must change together. With A
// and B on show, a new list A, B, C adds one bubble, while A, X, C discards both and builds three.
// The size is compared first because std::equal reads as many entries from the new list as m_shown
// holds.
void AgentChat::showLines(const QList<ChatMessage>& lines) {
    // New lines are appended; anything else rebuilds the list.
    const bool appended =
        lines.size() >= m_shown.size() && std::equal(m_shown.begin(), m_shown.end(), lines.begin());
    if (!appended) {
        // deleteLater() keeps the old bubbles alive until control is back in the event loop.
        // Emptying both lists makes the loop below start from the first line again.
        for (QWidget* bubble : m_bubbles)
            bubble->deleteLater();
        m_bubbles.clear();
        m_shown.clear();
    }
    for (qsizetype i = m_shown.size(); i < lines.size(); ++i) {
        QWidget* bubble = makeBubble(lines[i], m_theme, m_scroll->widget());
        m_lines->addWidget(bubble);
        m_bubbles << bubble;
    }
    m_shown = lines;
    // Must follow the bubbles, because the card is placed by looking up the bubble of the line
    // that proposes it.
    showProposal();
    const bool busy = m_conversation.busy();
    m_thinking->setVisible(busy);
    // The field stays open while the agent thinks, so focus and typed letters stay in it; only
    // sending waits for the answer.
    m_send->setEnabled(!busy);
    // m_refocus is set by submit() and used up by the first change that finds the agent idle, so
    // the focus is fetched once per sent message. Someone typing in another text field keeps the
    // focus, whereas a focused button elsewhere gives it up.
    if (!busy && m_refocus) {
        m_refocus = false;
        const QWidget* focus = QApplication::focusWidget();
        const bool elsewhere =
            focus && focus != m_field && focus != m_send &&
            (qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QPlainTextEdit*>(focus));
        if (!elsewhere && isVisible())
            m_field->setFocus(Qt::OtherFocusReason);
    }
}

void AgentChat::showProposal() {
    // Has to be read before the card is hidden, since hiding takes the focus from the button. The
    // new button gets it back at the end, so a rebuild does not throw out a keyboard user.
    const bool hadFocus = m_apply && m_apply->hasFocus();
    // The card is built anew on each call. The old one leaves the layout and is hidden at once,
    // because deleteLater() alone would leave it visible beside its successor until the event loop
    // runs.
    if (m_proposalCard) {
        m_lines->removeWidget(m_proposalCard);
        m_proposalCard->hide();
        m_proposalCard->deleteLater();
    }
    m_proposalCard = nullptr;
    m_apply = nullptr;
    const std::optional<PlanProposal>& proposal = m_conversation.proposal();
    const qsizetype line = m_conversation.proposalLine();
    // The line number is checked at both ends, as it indexes m_bubbles below: a negative one, or 3
    // when there are three bubbles, means no card and the ordinary placeholder.
    const bool pending = proposal && line >= 0 && line < m_bubbles.size();
    m_field->setPlaceholderText(pending ? QStringLiteral("Return applies the change…")
                                        : QStringLiteral("Message the agent…"));
    m_field->setAccessibleDescription(m_field->placeholderText());
    if (!pending)
        return;
    QPushButton* apply = nullptr;
    m_proposalCard = makeProposalCard(*proposal, m_theme, m_scroll->widget(), apply);
    m_apply = apply;
    connect(apply, &QPushButton::clicked, this, &AgentChat::applyProposal);
    // Right under the line that proposes it.
    m_lines->insertWidget(m_lines->indexOf(m_bubbles[line]) + 1, m_proposalCard);
    // Shift+Tab from the message field reaches it first.
    QWidget::setTabOrder(apply, m_field);
    if (hadFocus)
        m_apply->setFocus(Qt::OtherFocusReason);
}

// Returning true consumes the key press, so the field never sees that Ctrl+Z. Other events take
// the base class's path and reach the field as usual.
bool AgentChat::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Typed text keeps its own undo; past it, Ctrl+Z is the studio's, as in the inspector.
        if (key->matches(QKeySequence::Undo) && !m_field->isUndoAvailable()) {
            Q_EMIT undo();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The timer has this object as its context, so it does not fire once the chat is deleted.
// Visibility is tested when it fires, not when it is set, because the panel may be shown or hidden
// in between.
void AgentChat::scrollToEnd() {
    // After the frame that shows the new line, so the end is the new end.
    QTimer::singleShot(0, this, [this] {
        if (!isVisible())
            return;
        m_followEnd = true;
        animateTo(m_scroll->verticalScrollBar()->maximum());
    });
}

// Starts from the bar's present value, so aiming anew halfway through carries on from there
// without a jump: at 300 on the way to 500, a new end of 560 gives a run from 300 to 560.
void AgentChat::animateTo(int value) {
    m_scrollAnimation.stop();
    m_scrollAnimation.setStartValue(m_scroll->verticalScrollBar()->value());
    m_scrollAnimation.setEndValue(value);
    m_scrollAnimation.start();
}

// Serves the send button, Return in the field and outside callers alike, so the busy test belongs
// here and not only in the disabled button. While the agent is busy the typed text stays in the
// field. Trimming only detects a blank message; the text goes out with its spaces.
void AgentChat::submit() {
    const QString text = m_field->text();
    if (text.trimmed().isEmpty() || m_conversation.busy())
        return;
    // setText, not clear(): the sent line leaves nothing for the field's own undo, so Ctrl+Z
    // goes to the plan.
    m_field->setText(QString());
    // Set before send(), so that a changed() raised during the call already finds it.
    m_refocus = true;          // the answer brings the focus back to the field
    m_conversation.send(text); // never fails; its lines arrive through changed()
}

} // namespace corvena
