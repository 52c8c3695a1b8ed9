// The studio in the application's real window (offscreen), driven by keys, clicks and the wheel
// as a user drives it: nothing changes without the user meaning it, buttons take Enter and
// Space, the studio's keys work outside text fields, and the focus goes where the user expects.
#include "models/sample_plan.h"
#include "projects/project_saver.h"
#include "projects/project_store.h"
#include "support/ollama_fixtures.h"
#include "support/settle.h"
#include "support/ui_world.h"
#include "ui/app/main_window.h"
#include "ui/app/root_view.h"
#include "ui/app/shell_view.h"
#include "ui/home/project_row.h"
#include "ui/settings/settings_screen.h"
#include "ui/settings/source_card.h"
#include "ui/studio/agent_chat.h"
#include "ui/studio/approval_gate.h"
#include "ui/studio/inspector.h"
#include "ui/studio/left_rail.h"
#include "ui/studio/preview_stage.h"
#include "ui/studio/side_panel.h"
#include "ui/studio/studio_view.h"
#include "ui/studio/timeline.h"
#include "ui/studio/top_bar.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/toast.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>

using namespace corvena;
using namespace std::chrono_literals;

namespace {

// A signed-in window with a project open in the studio, the machine's voice list loaded.
struct StudioWindow {
    test::UiWorld world;
    std::unique_ptr<RootState> root;
    std::unique_ptr<MainWindow> window;
    StudioView* view = nullptr;

    // The plan given as is, or asked of the agent (whose server here answers nothing).
    enum class Plan { sample, byAgent };

    explicit StudioWindow(Plan plan = Plan::sample) {
        world.storeToken();
        world.answerSignedIn(test::UiWorld::account());
        root = std::make_unique<RootState>(*world.services);
        window = std::make_unique<MainWindow>(*root, world.context());
        window->resize(1280, 820);
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QVERIFY(test::settleUntil([&] { return page() != nullptr; }));
        if (plan == Plan::sample)
            root->shell()->startProject(samplePlan(), QStringLiteral("Energy in numbers"));
        else
            root->shell()->startProject(std::nullopt, QStringLiteral("Energy in numbers"));
        QVERIFY(test::settleUntil([&] { return page() && page()->findChild<StudioView*>(); }, 10s));
        view = page()->findChild<StudioView*>();
        QVERIFY(view);
        // espeak-ng's own list, as the user's machine has it.
        QVERIFY(test::settleUntil([&] { return voiceMenu()->count() > 1; }, 10s));
        QApplication::processEvents();
    }

    QWidget* page() const {
        auto* shell = qobject_cast<ShellView*>(window->rootView().current());
        return shell ? shell->page() : nullptr;
    }
    Inspector* inspector() const { return view->inspector(); }
    QComboBox* voiceMenu() const { return view->inspector()->gate()->voiceMenu(); }
    QString stage() const {
        return view->findChild<QLabel*>(QStringLiteral("inspectorStage"))->text();
    }
    bool playing() const {
        return view->findChild<QToolButton*>(QStringLiteral("playButton"))->toolTip() ==
               QLatin1String("Pause");
    }
    // A key as the window gets it: to whatever has the focus.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : window.get(), Qt::Key(key), modifiers);
        QApplication::processEvents();
    }
};

// One notch of the wheel over a widget, through the application as a real wheel event goes.
void wheel(QWidget* widget, int notches) {
    const QPoint at = widget->rect().center();
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
    QApplication::processEvents();
}

} // namespace

class TstStudioWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The approval gate stays whole at the inspector's bottom at every window size, with a chart
    // scene's longer inspector too: none of it scrolls with the fields.
    void theGateIsWholeAtEverySize_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("compact");
        QTest::newRow("1180 x 700") << QSize(1180, 700) << true;
        QTest::newRow("1280 x 820") << QSize(1280, 820) << false;
        QTest::newRow("1366 x 700") << QSize(1366, 700) << true;
        QTest::newRow("1920 x 1080") << QSize(1920, 1080) << false;
    }
    void theGateIsWholeAtEverySize() {
        QFETCH(QSize, size);
        QFETCH(bool, compact);
        StudioWindow s;
        s.window->resize(size);
        s.press(Qt::Key_Right); // the chart scene
        QVERIFY(test::settleUntil([&] { return s.inspector()->chartEditor() != nullptr; }));
        QApplication::processEvents();
        QCOMPARE(s.window->size(), size);
        ApprovalGate* gate = s.inspector()->gate();
        QCOMPARE(gate->compact(), compact);
        QVERIFY(!s.inspector()->scrollArea()->isAncestorOf(gate));
        const QRect inspector(QPoint(), s.inspector()->size());
        for (QWidget* control : std::initializer_list<QWidget*>{
                 gate->voiceMenu(), gate->narrateButton(), gate->approveButton(),
                 gate->reviseButton(), gate->undoButton(), gate->redoButton()}) {
            QVERIFY(control->isVisible());
            const QRect at(control->mapTo(s.inspector(), QPoint()), control->size());
            QVERIFY2(inspector.contains(at), qPrintable(control->objectName()));
        }
        // The approval button keeps its words; compact, the others show their icons, named.
        QVERIFY(gate->approveButton()->fontMetrics().horizontalAdvance(
                    gate->approveButton()->text()) < gate->approveButton()->width());
        if (compact)
            QCOMPARE(gate->undoButton()->toolTip(), QStringLiteral("Undo"));
    }

    // Leaving the studio for Settings: the page's first control has the focus, not the window.
    void settingsOpensWithItsFirstControlFocused() {
        StudioWindow s;
        s.root->shell()->go(AppView::settings);
        QVERIFY(test::settleUntil([&] {
            QWidget* focus = QApplication::focusWidget();
            return focus && focus->objectName() == QLatin1String("back") &&
                   qobject_cast<SettingsScreen*>(s.page())->isAncestorOf(focus);
        }));
    }

    void theWheelOverAnUnfocusedDropDownChangesNothing() {
        StudioWindow s;
        QComboBox* voices = s.voiceMenu();
        // A real wheel would give such a control the focus before anything else sees it.
        for (QWidget* control : s.window->findChildren<QComboBox*>())
            QVERIFY((control->focusPolicy() & Qt::WheelFocus) != Qt::WheelFocus);
        const QString voice = voices->currentText();
        s.inspector()->headlineField()->setFocus();
        wheel(voices, 1);
        wheel(voices, -3);
        QCOMPARE(voices->currentText(), voice);
        QVERIFY(!voices->hasFocus());
        // With the focus, the wheel is the drop-down's own.
        voices->setFocus();
        wheel(voices, voices->currentIndex() == 0 ? 1 : -1);
        QVERIFY(voices->currentText() != voice);
    }

    // The sign-up form's drop-down, made before its first show, takes no focus from the wheel.
    void theSignUpDropDownTakesNoWheelFocus() {
        test::UiWorld world;
        RootState root(*world.services);
        MainWindow window(root, world.context());
        window.show();
        QVERIFY(test::settleUntil([&] { return !window.findChildren<QComboBox*>().isEmpty(); }));
        window.findChild<QPushButton*>(QStringLiteral("switchForm"))->click();
        QApplication::processEvents();
        const QList<QComboBox*> boxes = window.findChildren<QComboBox*>();
        QVERIFY(!boxes.isEmpty());
        for (QComboBox* box : boxes) {
            QVERIFY(box->isVisible());
            QVERIFY((box->focusPolicy() & Qt::WheelFocus) != Qt::WheelFocus);
        }
    }

    void theWheelOverSettingsDropDownsChangesNoSetting() {
        StudioWindow s;
        s.root->shell()->go(AppView::settings);
        auto* settings = qobject_cast<SettingsScreen*>(s.page());
        QVERIFY(settings);
        QApplication::processEvents();
        auto* sources = settings->voiceCard().findChild<QComboBox*>(QStringLiteral("sources"));
        const QString source = s.root->shell()->voiceSettings().selectedId();
        for (QComboBox* box : settings->findChildren<QComboBox*>()) {
            QVERIFY((box->focusPolicy() & Qt::WheelFocus) != Qt::WheelFocus);
            wheel(box, -1);
            wheel(box, 1);
        }
        QCOMPARE(s.root->shell()->voiceSettings().selectedId(), source);
        QCOMPARE(sources->currentData().toString(), source);
        // The turn scrolls the page instead.
        auto* page = qobject_cast<QAbstractScrollArea*>(settings->findChild<QScrollArea*>());
        QVERIFY(page && page->verticalScrollBar()->maximum() > 0);
        page->verticalScrollBar()->setValue(0);
        wheel(sources, 2);
        QVERIFY(page->verticalScrollBar()->value() > 0);
        QCOMPARE(sources->currentData().toString(), source);
    }

    void enterAndSpaceOnAFocusedButtonPressIt() {
        StudioWindow s;
        QPushButton* approve = s.inspector()->gate()->approveButton();
        QCOMPARE(s.stage(), QStringLiteral("scene_plan"));
        approve->setFocus(Qt::TabFocusReason);
        s.press(Qt::Key_Return);
        QTRY_COMPARE(s.stage(), QStringLiteral("assets"));
        QVERIFY(!s.playing());
        approve->setFocus(Qt::TabFocusReason);
        s.press(Qt::Key_Space); // the button's, not the player's
        QTRY_COMPARE(s.stage(), QStringLiteral("edit"));
        QVERIFY(!s.playing());
    }

    void spacePlaysOnAFreshStudioAndAfterClickingTheTimeline() {
        StudioWindow s;
        QTRY_VERIFY(!QApplication::focusWidget() ||
                    !qobject_cast<QLineEdit*>(QApplication::focusWidget()));
        s.press(Qt::Key_Space);
        QVERIFY(s.playing());
        s.press(Qt::Key_Space);
        QVERIFY(!s.playing());

        // Typing in a field, then a click on the timeline: Space plays again.
        QLineEdit* headline = s.inspector()->headlineField();
        headline->setFocus();
        QTest::keyClick(headline, Qt::Key_Space);
        QVERIFY(!s.playing());
        Timeline* timeline = s.view->timeline();
        const auto g = timeline->geometry();
        QTest::mouseClick(timeline, Qt::LeftButton, {}, g.videoBlocks[2].center().toPoint());
        s.press(Qt::Key_Space);
        QVERIFY(s.playing());
        s.press(Qt::Key_Space);

        // And after clicking Play.
        QTest::mouseClick(s.view->findChild<QToolButton*>(QStringLiteral("playButton")),
                          Qt::LeftButton);
        QVERIFY(s.playing());
        s.press(Qt::Key_Space);
        QVERIFY(!s.playing());
    }

    void arrowsAndDeleteWalkTheScenesOutsideTextFields() {
        StudioWindow s;
        QLabel* caption = s.inspector()->sceneCaption();
        QCOMPARE(caption->text(), QStringLiteral("SCENE 2 / 5"));
        s.view->setFocus();
        s.press(Qt::Key_Right);
        QCOMPARE(caption->text(), QStringLiteral("SCENE 3 / 5"));
        s.press(Qt::Key_Left);
        s.press(Qt::Key_Left);
        QCOMPARE(caption->text(), QStringLiteral("SCENE 1 / 5"));
        // In a text field the arrows move the cursor.
        s.inspector()->headlineField()->setFocus();
        s.press(Qt::Key_Right);
        QCOMPARE(caption->text(), QStringLiteral("SCENE 1 / 5"));
        // A focused slider (the music level) moves with them, and the scene stays.
        auto* slider = new QSlider(Qt::Horizontal, s.view);
        slider->setRange(0, 10);
        slider->show();
        slider->setFocus();
        s.press(Qt::Key_Right);
        s.press(Qt::Key_Right);
        s.press(Qt::Key_Left);
        QCOMPARE(slider->value(), 1);
        QCOMPARE(caption->text(), QStringLiteral("SCENE 1 / 5"));
        delete slider;

        // Delete asks first; Cancel keeps the scene, Delete removes it.
        for (const bool confirm : {false, true}) {
            QTimer::singleShot(100, [confirm] {
                for (QWidget* top : QApplication::topLevelWidgets()) {
                    for (QPushButton* button : top->findChildren<QPushButton*>()) {
                        const bool match = button->text() == (confirm ? QStringLiteral("Delete")
                                                                      : QStringLiteral("Cancel"));
                        if (match && button->isVisible()) {
                            button->click();
                            return;
                        }
                    }
                }
            });
            s.window->activateWindow(); // back from the last question
            QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
            s.view->setFocus();
            s.press(Qt::Key_Delete);
            QCOMPARE(caption->text(),
                     confirm ? QStringLiteral("SCENE 1 / 4") : QStringLiteral("SCENE 1 / 5"));
        }
    }

    // Tab walks the panels in their order on screen, and every icon-only button has a name.
    void tabFollowsTheLayoutAndIconButtonsAreNamed() {
        StudioWindow s;
        const QList<QWidget*> panels{s.view->topBar(), s.view->rail(), s.view->sidePanel(),
                                     s.view->preview(), s.view->inspector()};
        const auto panelOf = [&](const QWidget* widget) {
            for (int i = 0; i < panels.size(); ++i) {
                if (panels[i]->isAncestorOf(widget))
                    return i;
            }
            return -1;
        };
        s.view->findChild<QWidget*>(QStringLiteral("homeButton"))->setFocus(Qt::TabFocusReason);
        QList<int> visited{panelOf(QApplication::focusWidget())};
        for (int step = 0; step < 60 && visited.last() != panels.size() - 1; ++step) {
            s.press(Qt::Key_Tab);
            visited << panelOf(QApplication::focusWidget());
        }
        QList<int> sorted = visited;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(visited, sorted);
        for (int panel = 0; panel < panels.size(); ++panel)
            QVERIFY2(visited.contains(panel), qPrintable(panels[panel]->objectName()));

        for (QToolButton* button : s.view->findChildren<QToolButton*>()) {
            if (button->text().isEmpty() && button->isVisible())
                QVERIFY2(!button->accessibleName().isEmpty() && !button->toolTip().isEmpty(),
                         qPrintable(button->objectName()));
        }
        QCOMPARE(s.view->findChild<QWidget*>(QStringLiteral("speaker"))->accessibleName(),
                 QStringLiteral("Sound on"));
    }

    // Sent while the studio is being made, the notice is seen once it is on screen, above it.
    void thePlanFailedNoticeIsSeenOnceTheStudioShows() {
        StudioWindow s(StudioWindow::Plan::byAgent);
        auto* toast = s.page()->findChild<Toast*>();
        QVERIFY(toast);
        QTRY_VERIFY(toast->isVisible());
        QVERIFY2(toast->text().startsWith(QStringLiteral("The agent could not plan this brief")),
                 qPrintable(toast->text()));
        QWidget* top = nullptr;
        for (QObject* child : toast->parentWidget()->children()) {
            if (auto* widget = qobject_cast<QWidget*>(child); widget && widget->isVisible())
                top = widget;
        }
        QCOMPARE(top, toast); // stacked above the studio's panels
    }

    void theChatFieldHasTheFocusBackWhenTheAgentAnswers() {
        StudioWindow s;
        s.world.server.answer("/api/chat",
                              {.status = 200,
                               .body = test::ollamaChatAnswer(QStringLiteral("On it.")).body,
                               .delay = 300ms});
        AgentChat* chat = s.view->sidePanel()->chat();
        QLineEdit* field = chat->composerField();
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("Make it shorter"));
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(chat->thinkingRow()->isVisible());
        QVERIFY(field->hasFocus());
        QTest::keyClicks(field, QStringLiteral("then"));
        QTest::keyClick(field, Qt::Key_Space); // typed, not playback
        QVERIFY(!s.playing());
        QTRY_VERIFY(!chat->thinkingRow()->isVisible());
        QVERIFY(field->hasFocus());
        QCOMPARE(field->text(), QStringLiteral("then "));

        // Sent with the button: the answer brings the focus back to the field.
        QTest::mouseClick(chat->sendButton(), Qt::LeftButton);
        QTRY_VERIFY(!chat->thinkingRow()->isVisible());
        QTRY_VERIFY(field->hasFocus());
    }

    // Home is shown before the studio's last write has ended: the project reopened at once from
    // its row is the one with the edit, and the opening save keeps it on disk.
    void anEditMadeJustBeforeLeavingIsThereWhenTheProjectReopens() {
        StudioWindow s;
        const QString id = s.root->shell()->projectId();
        QLineEdit* headline = s.inspector()->headlineField();
        headline->setFocus();
        headline->end(false);
        QTest::keyClicks(headline, QStringLiteral(" H8"));
        const QString edited = headline->text();
        QTest::mouseClick(s.view->findChild<QWidget*>(QStringLiteral("homeButton")),
                          Qt::LeftButton);
        QVERIFY(test::settleUntil([&] {
            return s.page() && s.page()->findChild<ProjectRow*>(QStringLiteral("project_") + id);
        }));
        auto* row = s.page()->findChild<ProjectRow*>(QStringLiteral("project_") + id);
        row->setFocus();
        QTest::keyClick(row, Qt::Key_Return);
        QVERIFY(test::settleUntil([&] { return s.page()->findChild<StudioView*>() != nullptr; }));
        s.view = s.page()->findChild<StudioView*>();
        QCOMPARE(s.inspector()->headlineField()->text(), edited);
        s.root->shell()->projectSaver().waitForWrites();
        const auto stored = s.root->shell()->projects().read(id);
        QVERIFY(stored);
        QVERIFY(std::any_of(stored->scenes.begin(), stored->scenes.end(),
                            [&](const Scene& scene) { return scene.headline == edited; }));
    }

    // The project chip is a Tab stop that opens the project's menu by key; Duplicate stores a
    // copy of the project with its last edit.
    void theProjectChipOpensItsMenuByKeyAndDuplicates() {
        StudioWindow s;
        auto* bar = s.view->findChild<TopBar*>();
        QWidget* chip = bar->projectChip();
        QCOMPARE(chip->focusPolicy(), Qt::StrongFocus);
        QCOMPARE(chip->accessibleName(),
                 QStringLiteral("Project Energy in numbers: rename, duplicate, delete, renders"));
        chip->setFocus();
        QTest::keyClick(chip, Qt::Key_Return);
        QTRY_VERIFY(bar->projectMenu()->isVisible());
        QStringList texts;
        for (QAction* action : bar->projectMenu()->actions())
            texts << action->text();
        QCOMPARE(texts,
                 (QStringList{"Rename…", "Duplicate", "Delete…", QString(), "Renders (none yet)"}));
        bar->projectMenu()->close();
        QLineEdit* headline = s.inspector()->headlineField();
        headline->setFocus();
        headline->end(false);
        QTest::keyClicks(headline, QStringLiteral(" copied"));
        bar->projectMenu()->findChild<QAction*>(QStringLiteral("duplicateProject"))->trigger();
        const QList<StudioProject> stored = s.root->shell()->projects().load();
        QCOMPARE(stored.size(), 2);
        const auto copy = std::find_if(stored.begin(), stored.end(), [](const StudioProject& p) {
            return p.name == QStringLiteral("Energy in numbers (copy)");
        });
        QVERIFY(copy != stored.end());
        QVERIFY(std::any_of(copy->scenes.begin(), copy->scenes.end(), [&](const Scene& scene) {
            return scene.headline == headline->text();
        }));
    }

    void ctrlZInAFieldIsTheFieldsOwnOutsideItTheStudios() {
        StudioWindow s;
        QLineEdit* headline = s.inspector()->headlineField();
        QPushButton* undo = s.inspector()->gate()->undoButton();
        QPushButton* redo = s.inspector()->gate()->redoButton();
        const QString before = headline->text();
        headline->setFocus();
        headline->end(false);
        QTest::keyClicks(headline, QStringLiteral(" now"));
        QVERIFY(undo->isEnabled());
        // The field's own undo takes the burst back; no new step, nothing recorded twice.
        QTest::keyClick(headline, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(headline->text(), before);
        QVERIFY(!undo->isEnabled());

        QTest::keyClicks(headline, QStringLiteral(" again"));
        s.view->setFocus(); // the field lets go: its burst is one recorded step
        QApplication::processEvents();
        QVERIFY(!headline->isUndoAvailable()); // and the field's own undo is gone
        s.press(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(headline->text(), before);
        QVERIFY(redo->isEnabled());
        s.press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(headline->text(), before + QStringLiteral(" again"));
        s.press(Qt::Key_Y, Qt::ControlModifier); // nothing left to redo
        QCOMPARE(headline->text(), before + QStringLiteral(" again"));

        // Back in the field, with nothing of its own to undo, Ctrl+Z is the studio's.
        headline->setFocus();
        QTest::keyClick(headline, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(headline->text(), before);
        QVERIFY(redo->isEnabled());
    }
};

QTEST_MAIN(TstStudioWindow)
#include "tst_studio_window.moc"
