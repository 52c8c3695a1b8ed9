/*
 * Runs the whole studio view and checks how its panels, the studio's state and the outside world
 * stay in step. Each test builds a StudioViewFixture, scripts the server, tool runner or host
 * answers it needs, acts through real widgets, and then reads widgets, s.studio and the recorded
 * requests. Scripts must be set before the action that uses them. Work that finishes later is
 * awaited with QTRY macros, test::waitFor or test::settleUntil, and a delayed answer holds a busy
 * state open long enough to look at. The project starts with three scenes over 13 s, the second
 * one selected and the agent chat open.
 */
#include "agent/chat_answer.h"
#include "agent/conversation_controller.h"
#include "studio_view_fixture.h"
#include "support/ollama_fixtures.h"
#include "support/pexels_stand_in.h"
#include "support/settle.h"
#include "support/wait_for.h"
#include "ui/studio/agent_chat.h"
#include "ui/studio/capability_bar.h"
#include "ui/studio/chart_data_editor.h"
#include "ui/studio/inspector.h"
#include "ui/studio/left_rail.h"
#include "ui/studio/playback_ticker.h"
#include "ui/studio/preview_stage.h"
#include "ui/studio/scene_media_control.h"
#include "ui/studio/scene_preview.h"
#include "ui/studio/service_status.h"
#include "ui/studio/side_panel.h"
#include "ui/studio/timeline.h"
#include "ui/studio/top_bar.h"
#include "ui/studio/transport.h"
#include "ui/widgets/busy_button.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace corvena;
using namespace std::chrono_literals;
using test::StudioViewFixture;

namespace {

// Returns the indexes of the lit rail buttons, lowest first. Tests compare the whole list, so a
// second lit button fails them just as a missing one does.
QList<int> highlighted(const LeftRail& rail) {
    QList<int> result;
    // The bound has to match the number of rail buttons, 0 to 4; a button added beyond it would go
    // unnoticed here.
    for (int i = 0; i < 5; ++i) {
        if (rail.button(i)->highlighted())
            result << i;
    }
    return result;
}

// Scripts a reachable model server with one model and both command-line tools as found. It starts
// no probe, so nothing on screen changes until the caller triggers one.
void upEverywhere(test::StudioFixture& f) {
    f.server.answer("/api/tags",
                    test::TestHttpServer::json(200, R"({"models":[{"name":"qwen2.5:latest"}]})"));
    f.runner.found = {{PlatformProfile::host().speechTool(), true},
                      {QStringLiteral("ffmpeg"), true}};
}

} // namespace

// Each test owns its fixture, so studio state and scripted answers do not carry over from one test
// to the next.
class TestStudioPanels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aFreshStudioOpensOnTheAgentChat() {
        StudioViewFixture s;
        SidePanel* panel = s.view->sidePanel();
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->width(), 300);
        QCOMPARE(panel->title(), QStringLiteral("AGENT"));
        // Button 4 is the agent chat. It must be the only one lit.
        QCOMPARE(highlighted(*s.view->rail()), QList<int>{4});
        AgentChat* chat = panel->chat();
        QVERIFY(chat);
        // The probe has only been started at this point, so the chat says it is connecting. The
        // last line of the test waits for the same label to settle on offline, since no model
        // server has been scripted.
        QCOMPARE(chat->statusText(), QStringLiteral("connecting…"));
        QCOMPARE(chat->bubbleCount(), 2);
        QWidget* you = chat->bubble(0);
        QCOMPARE(you->objectName(), QStringLiteral("userBubble"));
        QCOMPARE(you->findChild<QLabel*>(QStringLiteral("bubbleRole"))->text(),
                 QStringLiteral("You"));
        auto* text = you->findChild<QLabel*>(QStringLiteral("bubbleText"));
        QCOMPARE(text->accessibleName(), QStringLiteral("Energy in numbers"));
        // The user's line stands at the right edge of the list, the agent's at the left.
        const int listRight = chat->messageList()->viewport()->width();
        // Positions are mapped into the viewport, because each label's own coordinates are
        // relative to itself. A label's right edge is its width minus one, so a flush label is
        // already 1 pixel off; up to 13 are allowed.
        QVERIFY(std::abs(text->mapTo(chat->messageList()->viewport(), text->rect().topRight()).x() -
                         listRight) <= 13);
        auto* agentText = chat->bubble(1)->findChild<QLabel*>(QStringLiteral("bubbleText"));
        QVERIFY(agentText->mapTo(chat->messageList()->viewport(), QPoint(0, 0)).x() <= 13);
        QCOMPARE(chat->bubble(1)->findChild<QLabel*>(QStringLiteral("artifactText"))->text(),
                 QStringLiteral("scene_plan · 3 scenes · 13s"));
        // The bubble's text may take at most 240 of the panel's 300 pixels, which keeps the two
        // sides of the talk apart.
        QVERIFY(text->width() <= 240);
        QTRY_COMPARE(chat->statusText(), QStringLiteral("agent offline"));
    }

    // A press on the open section's button closes the panel, a press on another button opens that
    // section, and the highlight names the last section in every case, open or not.
    void railAndPanelRules() {
        StudioViewFixture s;
        LeftRail* rail = s.view->rail();
        SidePanel* panel = s.view->sidePanel();
        QTest::mouseClick(rail->button(4), Qt::LeftButton);
        QVERIFY(!panel->isVisible());
        // The highlight outlives the closed panel, so the rail still tells which section was last
        // in use.
        QCOMPARE(highlighted(*rail), QList<int>{4});

        QTest::mouseClick(rail->button(2), Qt::LeftButton);
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->title(), QStringLiteral("VOICE"));
        QCOMPARE(highlighted(*rail), QList<int>{2});
        QCOMPARE(panel->body()->findChild<QLabel*>(QStringLiteral("galleryTitle"))->text(),
                 QStringLiteral("Narration is generated per scene"));
        QVERIFY(panel->body()
                    ->findChild<QLabel*>(QStringLiteral("galleryBody"))
                    ->accessibleName()
                    .contains(QStringLiteral("synthesized on this computer")));

        // The panel's own collapse button follows the same rule as the rail: hidden, but with
        // VOICE still lit.
        QTest::mouseClick(panel->collapseButton(), Qt::LeftButton);
        QVERIFY(!panel->isVisible());
        QCOMPARE(highlighted(*rail), QList<int>{2});

        QTest::mouseClick(rail->button(1), Qt::LeftButton);
        QCOMPARE(panel->title(), QStringLiteral("CLIPS"));
        QCOMPARE(panel->body()->findChild<QLabel*>(QStringLiteral("galleryTitle"))->text(),
                 QStringLiteral("Video clips are on the roadmap"));

        // The line is added while CLIPS fills the panel and no chat is there to receive it. The
        // chat opened next must build its bubbles from the conversation: the two from the start
        // plus this one make 3.
        s.studio->conversation().addAgentLine(QStringLiteral("A line while the chat was away"));
        QTest::mouseClick(rail->button(4), Qt::LeftButton);
        AgentChat* chat = panel->chat();
        QVERIFY(chat);
        QCOMPARE(chat->bubbleCount(), 3);                            // every earlier line
        QCOMPARE(chat->statusText(), QStringLiteral("connecting…")); // asked afresh
        QCOMPARE(rail->button(0)->toolTip(), QStringLiteral("Images"));
        QCOMPARE(rail->button(4)->toolTip(), QStringLiteral("Agent chat"));
    }

    void theImagesButton() {
        StudioViewFixture s;
        BusyButton* images = s.view->topBar()->imagesButton();
        QVERIFY(!images->isVisible()); // no image source chosen

        s.f.media.setSource(QStringLiteral("pexels"));
        s.f.media.setKey(QStringLiteral("pexels"), QStringLiteral("k"));
        // The source and key are set on the fixture's media settings, behind the view's back. The
        // button appears after refresh() has the view read them again.
        s.view->refresh();
        QVERIFY(images->isVisible());
        QCOMPARE(images->text(), QStringLiteral("Images"));
        QVERIFY(images->isEnabled());

        // The 150 ms delay keeps the fetch running while the busy caption and the disabled state
        // are checked.
        s.f.server.answer("/v1/search",
                          {.status = 200, .body = R"({"photos": []})", .delay = 150ms});
        auto fetching = s.studio->fetchImages();
        // The caption is checked without waiting, so fetchImages has to turn the button busy
        // before it returns its future.
        QCOMPARE(images->text().trimmed(), QStringLiteral("Fetching…"));
        QVERIFY(!images->isEnabled());
        QTest::mouseClick(images, Qt::LeftButton); // cannot be pressed again
        test::waitFor(std::move(fetching));
        QCOMPARE(images->text(), QStringLiteral("Images"));
        QVERIFY(images->isEnabled());
        // Three scenes call for at least one search each. The count is a lower bound because the
        // server also records requests that are not searches.
        QCOMPARE(s.f.server.requests().size() >= 3, true);
    }

    void theTopBarsButtons() {
        StudioViewFixture s;
        TopBar* bar = s.view->topBar();
        // The spies sit on the view and not on the bar, so the test also covers the passing on of
        // the bar's buttons to the view's own signals.
        QSignalSpy home(s.view.get(), &StudioView::home);
        QSignalSpy settings(s.view.get(), &StudioView::settings);
        QTest::mouseClick(bar->findChild<QWidget*>(QStringLiteral("homeButton")), Qt::LeftButton);
        QTest::mouseClick(bar->findChild<QToolButton*>(QStringLiteral("settingsButton")),
                          Qt::LeftButton);
        QCOMPARE(home.size(), 1);
        QCOMPARE(settings.size(), 1);
        QCOMPARE(bar->findChild<QWidget*>(QStringLiteral("homeButton"))->toolTip(),
                 QStringLiteral("Home"));
        QCOMPARE(bar->findChild<QToolButton*>(QStringLiteral("settingsButton"))->toolTip(),
                 QStringLiteral("Settings & providers"));
        QCOMPARE(
            bar->findChild<QWidget*>(QStringLiteral("localChip"))->toolTip(),
            QStringLiteral("Everything runs on this computer — no cloud, no API keys, no cost"));
        QCOMPARE(bar->findChild<QLabel*>(QStringLiteral("projectName"))->text(),
                 QStringLiteral("My Video: Q3!"));
        // Render opens the dialog at any stage, here before compose, and leaves the stage.
        QTest::mouseClick(bar->renderButton(), Qt::LeftButton);
        // The host records each render it is asked to open, which stands for the dialog. Asking
        // must not move the project on: the stage remains 2.
        QCOMPARE(s.f.host.renders.size(), 1);
        QCOMPARE(s.f.host.renders[0].runtime, QStringLiteral("ffmpeg"));
        QCOMPARE(s.studio->stage(), 2);
    }

    // The renders submenus are rebuilt with the list, and the old ones go with it.
    void theRenderMenusAreRebuiltWithoutLeaks() {
        StudioViewFixture s;
        TopBar* bar = s.view->topBar();
        KeptRender render;
        render.path = QStringLiteral("/renders/a.mp4");
        for (int i = 0; i < 3; ++i) {
            // The byte count goes 0, 1, 2, so no list equals the one before and the bar has a
            // reason to rebuild its menus each time.
            render.bytes = i; // a new list each time
            bar->setValues({QStringLiteral("My Video"), false, false, {render, render}});
        }
        // Objects passed to deleteLater stay children of their parent until the DeferredDelete
        // event is handled. No event loop runs in this test, so it is delivered by hand; otherwise
        // findChildren would still count menus from earlier passes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(bar->projectMenu()->findChildren<QMenu*>().size(), 3); // Renders and its two
        // The submenus are numbered from zero, so render_1 belongs to the second of the two kept
        // renders.
        QVERIFY(bar->projectMenu()->findChild<QMenu*>(QStringLiteral("render_1")));
    }

    void theVoiceMenuReportsOnlyAChoice() {
        StudioViewFixture s;
        QComboBox* menu = s.view->inspector()->gate()->voiceMenu();
        // Samantha is not among the two offered voices, so the menu falls back to showing Anna.
        // Filling the menu must not be mistaken for a choice, or the project would lose its voice
        // merely by being opened on another computer.
        s.view->inspector()->gate()->setValues({QStringLiteral("Approve & continue"),
                                                false,
                                                QStringLiteral("Samantha"),
                                                {QStringLiteral("Anna"), QStringLiteral("Bert")},
                                                QStringLiteral("ffmpeg"),
                                                {QStringLiteral("ffmpeg")},
                                                false,
                                                false,
                                                false});
        QCOMPARE(s.studio->voice(), QStringLiteral("Samantha")); // shown as Anna, nothing chosen
        // QComboBox sends activated when the user picks an entry, not when code changes the index.
        // Emitting it with 1 therefore acts as the user picking Bert.
        Q_EMIT menu->activated(1);
        QCOMPARE(s.studio->voice(), QStringLiteral("Bert"));
        QCOMPARE(s.f.stored().voice, QStringLiteral("Bert")); // saved
        QVERIFY(!s.studio->canUndo());                        // not recorded
    }

    void theStatusBeforeAndAfterAProbe() {
        StudioViewFixture s;
        ServiceStatus* status = s.view->topBar()->serviceStatus();
        // The first probe must be over before the requests are counted below; one of its requests
        // arriving late would spoil the difference.
        QTRY_VERIFY(!s.f.provider.probing());
        QCOMPARE(status->toolTip(),
                 QStringLiteral("Agent: offline · Media: offline — click to start"));
        QCOMPARE(status->agentColour(), QColor::fromRgba(0xFFF59E0B));
        QCOMPARE(status->mediaColour(), QColor::fromRgba(0xFFF59E0B));

        // The new answers alone change nothing. It takes the click on the status to probe again
        // and find both services.
        upEverywhere(s.f);
        const qsizetype before = s.f.server.requests().size();
        QTest::mouseClick(status, Qt::LeftButton);
        QTRY_COMPARE(status->toolTip(), QStringLiteral("Agent: online · Media: online"));
        QTRY_VERIFY(!s.f.provider.probing());
        // The count is awaited as well, since the tooltip can already read online after the first
        // of the two probes.
        QTRY_COMPARE(s.f.server.requests().size(), before + 2); // probed twice
        QCOMPARE(status->agentColour(), QColor::fromRgba(0xFF34D399));
        QCOMPARE(status->mediaColour(), QColor::fromRgba(0xFF34D399));
    }

    // The label shows the model's name when the server answers and a plain offline note when it
    // does not, with green or amber to match.
    void chatStatus_data() {
        QTest::addColumn<bool>("up");
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint32>("dot");
        QTest::newRow("up") << true << "qwen2.5:latest" << 0xFF34D399u;
        QTest::newRow("down") << false << "agent offline" << 0xFFF59E0Bu;
    }
    void chatStatus() {
        QFETCH(bool, up);
        QFETCH(QString, text);
        QFETCH(quint32, dot);
        StudioViewFixture s;
        // The answers must be in place before the chat is reopened, because a chat asks for the
        // status when it opens.
        if (up)
            upEverywhere(s.f);
        QTest::mouseClick(s.view->rail()->button(4), Qt::LeftButton); // close
        QTest::mouseClick(s.view->rail()->button(4), Qt::LeftButton); // a new chat asks again
        // The pointer is taken after both clicks, so it refers to the newly opened chat and not to
        // the one that was closed.
        AgentChat* chat = s.view->sidePanel()->chat();
        QTRY_COMPARE(chat->statusText(), text);
        QCOMPARE(chat->statusColour(), QColor::fromRgba(dot));
    }

    // Follows one outage and recovery. The test asks for no probe after the first: sending a
    // message that fails, and later one that succeeds, has to flip the chat's dot, its label and
    // the top bar together.
    void theStatusFollowsTheModelServer() {
        StudioViewFixture s;
        upEverywhere(s.f);
        s.f.server.answer("/api/chat", test::ollamaChatAnswer(QStringLiteral("On it.")));
        AgentChat* chat = s.view->sidePanel()->chat();
        ServiceStatus* status = s.view->topBar()->serviceStatus();
        test::waitFor(s.f.provider.probe());
        const QColor green = QColor::fromRgba(0xFF34D399);
        const QColor amber = QColor::fromRgba(0xFFF59E0B);
        QTRY_COMPARE(chat->statusColour(), green); // the chat's own first probe may land last
        QCOMPARE(status->agentColour(), green);

        // The spy starts once everything is green, so the first change it sees is the one caused
        // by the failed message.
        QSignalSpy flips(&s.f.agent.reachability(), &AgentReachability::changed);
        s.f.server.close(); // the model server stops answering
        chat->composerField()->setText(QStringLiteral("Make it shorter"));
        QTest::keyClick(chat->composerField(), Qt::Key_Return);
        QVERIFY(flips.wait());
        auto* dot = chat->findChild<QWidget*>(QStringLiteral("chatStatusDot"));
        // Reads a pixel from a fresh picture of the dot. A colour that was stored but never
        // repainted would pass a check of the property and fail this one.
        const auto painted = [dot] { return dot->grab().toImage().pixelColor(4, 4); };
        QCOMPARE(painted(), amber);
        auto* shown = chat->findChild<QLabel*>(QStringLiteral("chatStatus"));
        QCOMPARE(shown->text(), QStringLiteral("agent offline"));
        QCOMPARE(status->agentColour(), amber);

        s.f.server.reopen();
        // A message is not sent while the previous one is pending, so the test waits for the send
        // button before it types the next.
        QTRY_VERIFY(chat->sendButton()->isEnabled());
        chat->composerField()->setText(QStringLiteral("And warmer"));
        QTest::keyClick(chat->composerField(), Qt::Key_Return);
        // wait() returns on the next change, here the return to reachable after the answered
        // message. The scripted chat answer from the start is still in force after reopen().
        QVERIFY(flips.wait());
        QCOMPARE(painted(), green);
        QCOMPARE(shown->text(), QStringLiteral("qwen2.5:latest"));
        QCOMPARE(status->agentColour(), green);
    }

    void composerRules() {
        StudioViewFixture s;
        AgentChat* chat = s.view->sidePanel()->chat();
        QLineEdit* field = chat->composerField();
        QCOMPARE(field->placeholderText(), QStringLiteral("Message the agent…"));
        // Text of nothing but spaces is not sent, and it is left in the field instead of being
        // cleared.
        field->setText(QStringLiteral("   "));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(field->text(), QStringLiteral("   "));
        QCOMPARE(chat->bubbleCount(), 2);

        // The 200 ms delay holds the agent in its thinking state while the rules for that state
        // are checked.
        s.f.server.answer("/api/chat",
                          {.status = 200,
                           .body = test::ollamaChatAnswer(QStringLiteral("On it.")).body,
                           .delay = 200ms});
        field->setText(QStringLiteral("Make it shorter "));
        QTest::keyClick(field, Qt::Key_Return);
        // The field empties on sending, before any answer, so the user can begin the next message
        // at once.
        QVERIFY(field->text().isEmpty());
        QVERIFY(chat->thinkingRow()->isVisible());
        QVERIFY(field->isEnabled()); // typing goes on while the agent thinks
        QVERIFY(!chat->sendButton()->isEnabled());
        QTest::keyClicks(field, QStringLiteral("and"));
        QTest::keyClick(field, Qt::Key_Return); // not sent while busy
        QCOMPARE(field->text(), QStringLiteral("and"));
        // The two bubbles from the start plus the sent message make 3. The unsent "and" adds none
        // and stays in the field; the answer later makes it 4.
        QCOMPARE(chat->bubbleCount(), 3);
        QTRY_VERIFY(!chat->thinkingRow()->isVisible());
        QVERIFY(chat->sendButton()->isEnabled());
        QCOMPARE(chat->bubbleCount(), 4);
        QCOMPARE(
            chat->bubble(3)->findChild<QLabel*>(QStringLiteral("bubbleText"))->accessibleName(),
            QStringLiteral("On it."));
    }

    // Each row gives the model's raw answer, the line the chat shows for it and the changes it
    // proposes. An empty list of changes means that no proposal card may appear.
    void aChatRequestAnswersWithAProposal_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("diff");
        // One change object with two altered fields becomes two lines, one for the headline and
        // one for the length, each with the old and the new value.
        QTest::newRow("the schema's JSON")
            << QStringLiteral(R"({"reply":"Scene 2 with the figure.","changes":[)"
                              R"({"scene":2,"headline":"3 in 4 crops","seconds":5}]})")
            << QStringLiteral("Scene 2 with the figure.")
            << QStringList{QStringLiteral("Scene 2 · Headline: “Energy mix” → “3 in 4 crops”"),
                           QStringLiteral("Scene 2 · Length: 4.0 s → 5.0 s")};
        // An answer that is not JSON at all is taken as ordinary talk and shown word for word.
        QTest::newRow("prose") << QStringLiteral("Bees pollinate three in four crops.")
                               << QStringLiteral("Bees pollinate three in four crops.")
                               << QStringList{};
        // An answer that begins as JSON but breaks off is not shown raw. The text is 52 bytes
        // long, so the parser reports byte 53, the place just after its end.
        QTest::newRow("broken JSON")
            << QStringLiteral(R"({"reply":"Scene 2","changes":[{"scene":2,"headline":)")
            << QStringLiteral("The agent's answer could not be read, so nothing was changed "
                              "(the answer is not JSON (byte 53)).")
            << QStringList{};
    }

    void aChatRequestAnswersWithAProposal() {
        QFETCH(QString, content);
        QFETCH(QString, line);
        QFETCH(QStringList, diff);
        StudioViewFixture s;
        s.f.server.answer("/api/chat", test::ollamaChatAnswer(content));
        // A copy of the plan before the request. It serves twice: to show that an answer alone
        // changes nothing, and that one undo brings everything back.
        const QList<Scene> before = s.studio->scenes();
        AgentChat* chat = s.view->sidePanel()->chat();
        QLineEdit* field = chat->composerField();
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("revise scene 2 so the headline says 3 in 4 crops"));
        QTest::keyClick(field, Qt::Key_Return);
        // The two bubbles from the start, the user's request and the agent's answer make 4.
        QTRY_COMPARE(chat->bubbleCount(), 4);
        QCOMPARE(
            chat->bubble(3)->findChild<QLabel*>(QStringLiteral("bubbleText"))->accessibleName(),
            line);
        // The model is asked for the schema's JSON, with the plan in view.
        const Json request = Json::parse(s.f.server.requests().last().body.toStdString());
        QVERIFY(request["format"] == chatAnswerSchema());
        // The plan travels in the first message. Each scene is described by number, title, type,
        // length and texts, which lets the model refer to "Scene 2" in its changes.
        QVERIFY(request["messages"][0]["content"].get<std::string>().find(
                    "Scene 2 (Title chart, bar_chart, 4 s): headline \"Energy mix\"") !=
                std::string::npos);
        QCOMPARE(s.studio->scenes(), before); // nothing changes before the user applies it
        // The focus is awaited in the composer because the Return and Ctrl+Z below are meant for
        // someone who never leaves that field.
        QTRY_COMPARE(QApplication::focusWidget(), field);

        // Without a proposal, Return in the empty field has nothing to apply and nothing to send:
        // the plan and the number of bubbles stay as they were.
        if (diff.isEmpty()) {
            QVERIFY(!chat->proposalCard());
            QTest::keyClick(field, Qt::Key_Return);
            QCOMPARE(s.studio->scenes(), before);
            QCOMPARE(chat->bubbleCount(), 4);
            return;
        }
        QVERIFY(chat->proposalCard());
        QVERIFY(chat->proposalCard()->isVisible());
        QStringList shown;
        // The card holds one label per change, so comparing the list checks the number of changes
        // and their order along with the wording.
        for (const QLabel* label :
             chat->proposalCard()->findChildren<QLabel*>(QStringLiteral("proposalLine")))
            shown << label->text();
        QCOMPARE(shown, diff);
        QCOMPARE(chat->applyButton()->accessibleName(),
                 QStringLiteral("Apply the proposed change"));
        QCOMPARE(field->placeholderText(), QStringLiteral("Return applies the change…"));

        QTest::keyClick(field, Qt::Key_Return); // the empty field applies it
        QCOMPARE(s.studio->scene().headline, QStringLiteral("3 in 4 crops"));
        QCOMPARE(s.studio->scene().endSeconds - s.studio->scene().startSeconds, 5.0);
        // Scene 2 grows from 4 s to 5 s, so the third scene starts at 8.5 instead of 7.5.
        QCOMPARE(s.studio->scenes()[2].startSeconds, 8.5); // the next scene moves along
        QVERIFY(!chat->proposalCard());
        // Applying adds a line of its own to the talk, from 4 to 5. The second Return adds none,
        // since the card is gone.
        QCOMPARE(chat->bubbleCount(), 5);
        QTest::keyClick(field, Qt::Key_Return); // applied once
        QCOMPARE(chat->bubbleCount(), 5);

        QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier); // one step takes it all back
        QCOMPARE(s.studio->scenes(), before);
        // Nothing is left to undo, so the headline and the length were recorded as one step and
        // the chat messages as none.
        QVERIFY(!s.studio->canUndo());
    }

    void eachNewLineScrollsToTheEnd() {
        StudioViewFixture s;
        AgentChat* chat = s.view->sidePanel()->chat();
        QScrollBar* bar = chat->messageList()->verticalScrollBar();
        // Twelve lines are meant to overflow the list. The check that maximum() is above 0 makes
        // sure they did, or standing at the end would prove nothing.
        for (int i = 0; i < 12; ++i)
            s.studio->conversation().addAgentLine(QStringLiteral("Line %1 of a long talk").arg(i));
        // The start of the scroll is awaited before its end. Waiting only for it to be over could
        // succeed before it has begun.
        QTRY_VERIFY(chat->scrolling());
        QTRY_VERIFY(!chat->scrolling());
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
    }

    // An edit to the scene on show redraws the card at once, so that it keeps up with typing; only
    // choosing another scene blends from one card to the other.
    void theCardCrossFadesOnlyForAnotherScene() {
        StudioViewFixture s;
        ScenePreview* preview = s.view->preview()->preview();
        QLineEdit* headline = s.find<QLineEdit>(QStringLiteral("inspectorHeadline"));
        headline->setFocus();
        QTest::keyClicks(headline, QStringLiteral("!"));
        QCOMPARE(s.studio->scene().headline, QStringLiteral("Energy mix!"));
        QVERIFY(!preview->fading());
        s.studio->selectScene(0);
        QVERIFY(preview->fading());
        QTRY_VERIFY(!preview->fading());
        // The card keeps the 16:9 shape of the video, with a little room for rounding to whole
        // pixels.
        const QRectF card = preview->cardRect();
        QVERIFY(std::abs(card.width() / card.height() - 16.0 / 9.0) < 0.01);
    }

    void theTickerRunsOnlyWhilePlaying() {
        StudioViewFixture s;
        PlaybackTicker* ticker = s.view->ticker();
        QVERIFY(!ticker->running());
        const double start = s.studio->playhead();
        QTest::mouseClick(s.view->preview()->transport()->playButton(), Qt::LeftButton);
        QVERIFY(ticker->running());
        QCOMPARE(s.view->preview()->transport()->playButton()->toolTip(), QStringLiteral("Pause"));
        // The playhead has to move by real time, so the test waits until it has gained more than
        // 0.05 s and does not expect an exact value.
        QTRY_VERIFY(s.studio->playhead() > start + 0.05);
        s.studio->togglePlay();
        QVERIFY(!ticker->running());
        QCOMPARE(s.view->preview()->transport()->playButton()->toolTip(), QStringLiteral("Play"));

        // Playing to the end stops the ticker with the playhead at the end.
        s.studio->selectScene(2);
        // 12.9 of 13 s leaves a tenth of a second to play. The scrub follows the selection, so
        // that selecting a scene cannot move the playhead away from it again.
        s.studio->scrub(12.9);
        s.studio->togglePlay();
        QTRY_VERIFY(!s.studio->playing());
        QVERIFY(!ticker->running());
        // The playhead must rest exactly on the total, although the last tick may have reached
        // beyond it.
        QCOMPARE(s.studio->playhead(), s.studio->total());
    }

    void aClickOnTheTimelineSelects() {
        StudioViewFixture s;
        Timeline* timeline = s.view->timeline();
        QCOMPARE(timeline->height(), 168);
        // This geometry is the timeline's own layout, with a block for each scene in each track,
        // so the clicks follow the layout without fixed coordinates.
        const auto g = timeline->geometry();
        s.studio->togglePlay();
        // The click lands in the middle of the third scene's audio block while the studio is
        // playing. It selects the scene, stops playback and puts the playhead at the scene's
        // start, 7.5 s, not at the point that was clicked.
        QTest::mouseClick(timeline, Qt::LeftButton, {}, g.audioBlocks[2].center().toPoint());
        QCOMPARE(s.studio->selected(), 2);
        QVERIFY(!s.studio->playing());
        QCOMPARE(s.studio->playhead(), 7.5);
        QTest::mouseClick(timeline, Qt::LeftButton, {}, g.videoBlocks[0].center().toPoint());
        QCOMPARE(s.studio->selected(), 0);
    }

    // A text field has to tell its own edits from outside ones. Its own must not be written back
    // over the typing; an undo, a redo or a revision must replace the text even while the field
    // has the focus.
    void textFieldsKeepTypingAndFollowUndoAndRevisions() {
        StudioViewFixture s;
        QLineEdit* headline = s.find<QLineEdit>(QStringLiteral("inspectorHeadline"));
        headline->setFocus();
        headline->setCursorPosition(6); // "Energy| mix"
        QTest::keyClicks(headline, QStringLiteral(" and"));
        QCOMPARE(headline->text(), QStringLiteral("Energy and mix"));
        // Four characters typed at position 6 leave the cursor at 10. A field rewritten after each
        // keystroke would have it at the end, 14, and the letters would land in the wrong place.
        QCOMPARE(headline->cursorPosition(), 10); // each keystroke was one edit; the cursor stayed
        QCOMPARE(s.studio->scene().headline, QStringLiteral("Energy and mix"));

        s.studio->undoEdit(); // the typed burst is one step
        QCOMPARE(headline->text(), QStringLiteral("Energy mix"));
        s.studio->redoEdit();
        QCOMPARE(headline->text(), QStringLiteral("Energy and mix"));

        // The host gives this text as the user's wish for the revision, so no dialog opens. The
        // model's scripted answer then supplies both new texts.
        s.f.host.revisionAnswer = QStringLiteral("punchier");
        s.f.server.answer("/api/chat", test::ollamaChatAnswer(QStringLiteral(
                                           R"({"headline": "Power shifts", "subtitle": "Fast"})")));
        test::waitFor(s.studio->revise());
        // The headline still has the focus when the revision arrives, so the new text is put into
        // a field that is in use.
        QVERIFY(headline->hasFocus());
        QCOMPARE(headline->text(), QStringLiteral("Power shifts"));
        QCOMPARE(s.find<QPlainTextEdit>(QStringLiteral("inspectorSubtitle"))->toPlainText(),
                 QStringLiteral("Fast"));
    }

    // Back from the file dialog, the chosen file is measured: the button that chose it keeps the
    // focus meanwhile and after, so Space does not land on the preview's play button.
    void theMusicButtonKeepsTheFocusWhileTheFileIsMeasured() {
        StudioViewFixture s;
        s.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(s.view.get()));
        s.studio->onRailSelect(3);
        QApplication::processEvents();
        auto* choose = s.find<QPushButton>(QStringLiteral("chooseMusic"));
        QVERIFY(choose && choose->isVisible());
        // The file exists but holds only three bytes. Its length comes from the scripted tool
        // runner, not from its contents.
        QFile song(s.f.env.root() + QStringLiteral("/song.mp3"));
        QVERIFY(song.open(QIODevice::WriteOnly));
        song.write("ID3");
        song.close();
        s.f.host.audioAnswer = song.fileName();
        // The delay keeps the studio in its measuring state after the click, which is when the
        // focus could be lost.
        s.f.runner.runDelay = 100ms; // ffprobe takes a moment
        choose->setFocus(Qt::TabFocusReason);
        QTest::mouseClick(choose, Qt::LeftButton);
        QVERIFY(s.studio->choosingMusic());
        QVERIFY(choose->hasFocus());
        // settleUntil keeps events running until the measuring is over; the focus is then checked
        // a second time, since leaving the busy state could also move it.
        QVERIFY(test::settleUntil([&] { return !s.studio->choosingMusic(); }));
        QVERIFY(s.studio->music());
        QVERIFY(choose->hasFocus());
    }

    // The photo control names its scene for a screen reader, follows Tab after the accents, and
    // a search keeps the focus on its button while busy and after.
    void thePhotoControl() {
        StudioViewFixture s;
        s.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(s.view.get()));
        // Index 1 is announced as "scene 2": names for people count from one.
        s.studio->selectScene(1);
        SceneMediaControl* photo = s.view->inspector()->photoControl();
        QCOMPARE(photo->chooseButton()->accessibleName(),
                 QStringLiteral("Photo of scene 2: choose a file"));
        QCOMPARE(photo->searchButton()->accessibleName(),
                 QStringLiteral("Photo of scene 2: search the image source"));
        QCOMPARE(photo->photoLabel()->text(), QStringLiteral("None: the card's own background"));
        QVERIFY(!photo->removeButton()->isEnabled());
        // The walk starts at the last accent, so the first Tab shows that the photo control comes
        // directly after the swatches.
        s.view->inspector()->swatches().last()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), photo->chooseButton());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), photo->searchButton());

        s.f.media.setSource(QStringLiteral("pexels"));
        s.f.media.setKey(QStringLiteral("pexels"), QStringLiteral("k"));
        // The search gets a single photo as its answer. The 100 ms delay leaves time to see the
        // button busy and still focused.
        s.f.server.answer(
            "/v1/search",
            {.status = 200,
             .body = R"({"photos": [{"src": {"large2x": "https://p.example/mix.jpg"}}]})",
             .delay = 100ms});
        QTest::mouseClick(photo->searchButton(), Qt::LeftButton);
        QVERIFY(s.studio->searchingPhoto());
        QVERIFY(photo->searchButton()->busy());
        QVERIFY(photo->searchButton()->hasFocus());
        QVERIFY(test::settleUntil([&] { return !s.studio->searchingPhoto(); }));
        QVERIFY(!photo->searchButton()->busy());
        QVERIFY(photo->searchButton()->hasFocus());
        QCOMPARE(photo->photoLabel()->text(), QStringLiteral("Found for “Energy mix”"));
        // Once the scene has a photo, the button's spoken name changes from choosing a file to
        // replacing with one.
        QCOMPARE(photo->chooseButton()->accessibleName(),
                 QStringLiteral("Photo of scene 2: replace with a file"));

        // The host answers the file dialog with this path, so the choice takes effect within the
        // click and needs no waiting, unlike the search.
        s.f.host.imageAnswer = s.f.env.root() + QStringLiteral("/grid.png");
        QTest::mouseClick(photo->chooseButton(), Qt::LeftButton);
        QCOMPARE(photo->photoLabel()->text(), QStringLiteral("grid.png"));
        QVERIFY(photo->removeButton()->isEnabled());
        QTest::mouseClick(photo->removeButton(), Qt::LeftButton);
        QVERIFY(!s.studio->scene().hasImage());
        QCOMPARE(photo->photoLabel()->text(), QStringLiteral("None: the card's own background"));
        // Removing the photo is a step of its own, so one undo brings back grid.png and not the
        // photo that the search had found.
        s.studio->undoEdit();
        QCOMPARE(photo->photoLabel()->text(), QStringLiteral("grid.png"));
    }

    // The video control follows the photo's in the Tab order, before the Motion switch, names its
    // scene, and sets, replaces and removes the scene's video, each one undoable step.
    void theVideoControl() {
        StudioViewFixture s;
        s.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(s.view.get()));
        s.studio->selectScene(1);
        SceneMediaControl* photo = s.view->inspector()->photoControl();
        SceneMediaControl* video = s.view->inspector()->videoControl();
        QCOMPARE(video->chooseButton()->accessibleName(),
                 QStringLiteral("Video of scene 2: choose a file"));
        QCOMPARE(video->searchButton()->accessibleName(),
                 QStringLiteral("Video of scene 2: search the image source"));
        QCOMPARE(video->removeButton()->accessibleName(),
                 QStringLiteral("Video of scene 2: remove"));
        QCOMPARE(video->photoLabel()->text(),
                 QStringLiteral("None: the photo or the card's own background"));
        QVERIFY(!video->removeButton()->isEnabled());
        photo->searchButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); // the photo's remove: disabled
        QCOMPARE(QApplication::focusWidget(), video->chooseButton());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), video->searchButton());
        // The video's remove button is disabled too, as the scene has no video yet, so Tab skips
        // it and reaches the Motion switch.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("inspectorMotion"));

        s.f.media.setSource(QStringLiteral("pexels"));
        s.f.media.setKey(QStringLiteral("pexels"), QStringLiteral("k"));
        // The length of 12 is given because the bytes begin with zeros, at which a plain C string
        // would end. The literal is split after \x18 since the following "f" is a hex digit and
        // would otherwise be read as part of the escape.
        s.f.server.answer("/files/mix.mp4", {.status = 200,
                                             .body = QByteArray("\x00\x00\x00\x18"
                                                                "ftypisom",
                                                                12)});
        // The search result points back to the same server's file, so finding a video and
        // downloading it both stay within the test. Its address is known only while the server
        // runs, hence the call to url().
        s.f.server.answer("/videos/search", {.status = 200,
                                             .body = test::videoSearchAnswer(
                                                 {{s.f.server.url("/files/mix.mp4"), 1920, 1080}}),
                                             .delay = 100ms});
        video->searchButton()->setFocus(Qt::TabFocusReason);
        QTest::mouseClick(video->searchButton(), Qt::LeftButton);
        QVERIFY(s.studio->searchingVideo());
        QVERIFY(video->searchButton()->busy());
        QVERIFY(test::settleUntil([&] { return !s.studio->searchingVideo(); }));
        QVERIFY(video->searchButton()->hasFocus());
        // The scene refers to the downloaded copy under the cache folder and not to the web
        // address it came from.
        QVERIFY(s.studio->scene().videoUrl.startsWith(s.f.env.cacheHome()));
        QCOMPARE(video->photoLabel()->text(), QStringLiteral("Found by the image source"));
        QCOMPARE(video->chooseButton()->accessibleName(),
                 QStringLiteral("Video of scene 2: replace with a file"));

        s.f.host.videoAnswer = s.f.env.root() + QStringLiteral("/waves.mp4");
        QTest::mouseClick(video->chooseButton(), Qt::LeftButton);
        QCOMPARE(video->photoLabel()->text(), QStringLiteral("waves.mp4"));
        QVERIFY(video->removeButton()->isEnabled());
        QTest::mouseClick(video->removeButton(), Qt::LeftButton);
        QCOMPARE(s.studio->scene().videoUrl, QString());
        QCOMPARE(video->photoLabel()->text(),
                 QStringLiteral("None: the photo or the card's own background"));
        // The undo takes back the removal alone, so the file chosen by hand returns, not the one
        // that was searched for.
        s.studio->undoEdit();
        QCOMPARE(video->photoLabel()->text(), QStringLiteral("waves.mp4"));
    }

    // The chart's fields show what the scene holds after a change that did not come from them.
    void chartFieldsFollowUndoAndRedo() {
        StudioViewFixture s;
        ChartDataEditor* editor = s.view->inspector()->chartEditor();
        QVERIFY(editor);
        QLineEdit* gas = editor->valueField(1);
        gas->setFocus();
        // Selecting everything makes the typed "40" replace the old 32. The scene passes through 4
        // on the way, which matters for the redo below.
        gas->selectAll();
        QTest::keyClicks(gas, QStringLiteral("40"));
        QCOMPARE(s.studio->scene().chartData[1].value, 40.0);

        // The number of steps the typing left is not assumed: the loop undoes until the value is
        // 32 again and stops if there is nothing more to undo.
        while (s.studio->scene().chartData[1].value != 32.0 && s.studio->canUndo())
            s.studio->undoEdit();
        QCOMPARE(s.studio->scene().chartData[1].value, 32.0);
        QCOMPARE(gas->text(), QStringLiteral("32"));
        // Keys in another row that change nothing leave the redo; the first that changes its
        // row keeps the undone value undone.
        QLineEdit* coal = editor->valueField(0);
        coal->setFocus();
        // End moves the cursor without changing the text, so it must not count as an edit and must
        // not clear the redo.
        QTest::keyClick(coal, Qt::Key_End);
        QVERIFY(s.studio->canRedo());
        s.studio->redoEdit();
        // One redo brings back only the first keystroke, "4", and not "40": the two digits are
        // separate steps here.
        QCOMPARE(gas->text(), QStringLiteral("4"));
        s.studio->undoEdit();
        QCOMPARE(gas->text(), QStringLiteral("32"));
        // A "1" typed after 37 makes 371. The second point must stay at 32; if the editor emitted
        // an outdated list, the undone value would come back with this edit.
        QTest::keyClicks(coal, QStringLiteral("1"));
        QCOMPARE(s.studio->scene().chartData[0].value, 371.0);
        QCOMPARE(s.studio->scene().chartData[1].value, 32.0);
        // Spoken names count points from one while object names count from zero, so
        // chartRemoveRow1 is announced as point 2.
        QCOMPARE(editor->labelField(1)->accessibleName(), QStringLiteral("Label of point 2"));
        QCOMPARE(
            editor->findChild<QToolButton*>(QStringLiteral("chartRemoveRow1"))->accessibleName(),
            QStringLiteral("Remove point 2 (Gas)"));
    }

    // Space and the undo keys belong to the studio unless a text field has the focus. The timeline
    // is focused first for that reason.
    void editorKeysOutsideTextFields() {
        StudioViewFixture s;
        s.view->timeline()->setFocus();
        QTest::keyClick(s.view.get(), Qt::Key_Space);
        QVERIFY(s.studio->playing());
        QTest::keyClick(s.view.get(), Qt::Key_Space);
        QVERIFY(!s.studio->playing());

        s.studio->addScene();
        QCOMPARE(s.studio->scenes().size(), 4);
        s.view->timeline()->setFocus();
        QTest::keyClick(s.view.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(s.studio->scenes().size(), 3);
        // Shift with Ctrl+Z is redo: the added scene goes with the undo, 4 to 3, and returns with
        // this, 3 to 4.
        QTest::keyClick(s.view.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(s.studio->scenes().size(), 4);

        QLineEdit* headline = s.find<QLineEdit>(QStringLiteral("inspectorHeadline"));
        headline->setFocus();
        QTest::keyClick(headline, Qt::Key_Space);
        QVERIFY(!s.studio->playing());
        // The Space became part of the text. The headline is that of the added scene, which is
        // selected again after the redo.
        QCOMPARE(headline->text(), QStringLiteral("New headline "));
    }

    // Times are rounded to whole seconds before they are split into minutes and seconds. 59.6
    // becomes 60 and so 1:00, never 0:60, and 4.5 rounds up to 0:05. Minutes are not padded.
    void transportTimes_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("65.4 s") << 65.4 << "1:05";
        QTest::newRow("23 s") << 23.0 << "0:23";
        QTest::newRow("600 s") << 600.0 << "10:00";
        QTest::newRow("half up") << 4.5 << "0:05";
        QTest::newRow("59.6 s carries") << 59.6 << "1:00";
        QTest::newRow("zero") << 0.0 << "0:00";
    }
    void transportTimes() {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(Transport::fmt(seconds), text);
    }

    // The playhead can lie beyond the total. With 30 of 20 s the slider stops at 20, while the
    // time label still tells the true position.
    void aPlayheadPastTheEndShowsTheSliderAtItsEnd() {
        Transport transport(AppTheme::dark());
        transport.resize(600, 40);
        transport.setValues(30, 20, false);
        QCOMPARE(transport.slider()->shownValue(), 20.0);
        QCOMPARE(transport.timeLabel()->text(), QStringLiteral("0:30"));
        QCOMPARE(transport.totalLabel()->text(), QStringLiteral("0:20"));
    }

    void theCapabilityStrip() {
        StudioViewFixture s;
        auto* bar = s.view->findChild<CapabilityBar*>();
        QCOMPARE(bar->height(), 32);
        // It names the runtime that will render, not the drawn "remotion".
        QCOMPARE(bar->findChild<QLabel*>(QStringLiteral("runtimeLabel"))->text(),
                 QStringLiteral("runtime: ") + s.studio->runtime());
        QStringList texts;
        QStringList tips;
        // The chips are read in the order in which they were added to the bar, which is the order
        // the expected list and tips[1] rely on.
        for (auto* chip : bar->findChildren<QWidget*>(QStringLiteral("capabilityChip"))) {
            texts << chip->findChild<QLabel*>(QStringLiteral("capabilityText"))->text();
            tips << chip->toolTip();
        }
        QCOMPARE(texts, (QStringList{"Composition · ready", "Voiceover · ready", "Image · roadmap",
                                     "Video · roadmap", "Music · none"}));
        QCOMPARE(tips[1], QStringLiteral("espeak-ng · on-device"));
        // The music chip says what a render will do with the project's file.
        const auto musicText = [bar] {
            // The chip is looked up anew at each call, so the lambda still works if setMusic
            // replaces it. It takes the last chip, so the music chip has to remain at the end.
            return bar->findChildren<QWidget*>(QStringLiteral("capabilityChip"))
                .last()
                ->findChild<QLabel*>(QStringLiteral("capabilityText"))
                ->text();
        };
        bar->setMusic(QStringLiteral("bed.ogg"));
        QCOMPARE(musicText(), QStringLiteral("Music · ready · bed.ogg"));
        // The name alone means ready. A false third argument turns the music off, and a true
        // second one, further down, reports the file as missing; the file's name is shown in all
        // three cases.
        bar->setMusic(QStringLiteral("bed.ogg"), false, false);
        QCOMPARE(musicText(), QStringLiteral("Music · off · bed.ogg"));
        bar->setMusic(QStringLiteral("bed.ogg"), true);
        QCOMPARE(musicText(), QStringLiteral("Music · missing · bed.ogg"));
        // These sizes must hold whatever the panels contain, so that the preview's room does not
        // change with them.
        QCOMPARE(s.view->topBar()->height(), 52);
        QCOMPARE(s.view->inspector()->width(), 268);
        QCOMPARE(s.view->rail()->width(), 56);
    }
};

// The moc output for the class above has to be included after it, because the class is defined in
// this source file and not in a header.
QTEST_MAIN(TestStudioPanels)
#include "tst_studio_panels.moc"
