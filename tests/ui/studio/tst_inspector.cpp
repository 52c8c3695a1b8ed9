/*
 * Feeds the inspector, its approval gate and its chart editor by hand and checks what they show
 * and which signals they emit. Each test builds its own widget, gives it state through setValues
 * or setData, sends mouse and key events, and reads the result from a QSignalSpy. No studio sits
 * behind the widgets, so an emitted edit comes back only when the test calls the setter again.
 * Steps that follow a click without such a call therefore still start from the values given
 * earlier. Tests that watch the focus also need a shown, active window before the first setFocus.
 */
#include "models/scene.h"
#include "paint/app_theme.h"
#include "ui/studio/chart_data_editor.h"
#include "ui/studio/inspector.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/toggle_switch.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace corvena;

namespace {

// Gives the tests a valid four-second bar chart, from 0 to 4 s, whose single fields they then
// overwrite. Without a second argument the chart has no points, which still makes it a chart scene
// because the type alone says so.
Scene chartScene(const QString& id = QStringLiteral("c1"), QList<ChartDatum> data = {}) {
    Scene scene;
    scene.id = id;
    scene.type = QStringLiteral("bar_chart");
    scene.title = QStringLiteral("Energy");
    scene.headline = QStringLiteral("Energy mix");
    scene.startSeconds = 0;
    scene.endSeconds = 4;
    scene.chartData = std::move(data);
    return scene;
}

// Wraps a scene in what the inspector is fed with. The index counts from zero while the caption
// counts from one, so index 2 of 3 reads "SCENE 3 / 3". The gate gets a label and a single
// runtime; its other fields keep their defaults.
Inspector::Values values(const Scene& scene, int index, int count) {
    Inspector::Values v{scene, QStringLiteral("scene_plan"), index, count, {}};
    v.gate.approveLabel = QStringLiteral("Approve & continue");
    v.gate.runtime = QStringLiteral("ffmpeg");
    v.gate.runtimes = {QStringLiteral("ffmpeg")};
    return v;
}

// Unpacks the chart points from one recorded emission, so callers pass an entry such as
// changes.last() and not the spy itself. At least one emission must have been recorded, since
// last() on an empty spy and first() on an empty list have nothing to return.
QList<ChartDatum> points(const QList<QVariant>& spy) {
    return spy.first().value<QList<ChartDatum>>();
}

} // namespace

// Every private slot without the _data suffix runs as a test, once per row where a matching _data
// slot exists. QFETCH finds a column by its name and type, so a renamed column has to be renamed
// in both slots.
class TestInspector : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows cover both ends and the middle. Left needs a scene before (index > 0), right needs
    // one after (index < count - 1), and remove needs more than one scene, so that the last
    // remaining scene cannot be deleted. Index 0 of 3 gives no left, but right and remove.
    void sceneOperations_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("left");
        QTest::addColumn<bool>("right");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<QString>("caption");
        QTest::newRow("one scene") << 0 << 1 << false << false << false << "SCENE 1 / 1";
        QTest::newRow("first of three") << 0 << 3 << false << true << true << "SCENE 1 / 3";
        QTest::newRow("middle") << 1 << 3 << true << true << true << "SCENE 2 / 3";
        QTest::newRow("last of three") << 2 << 3 << true << false << true << "SCENE 3 / 3";
    }
    void sceneOperations() {
        QFETCH(int, index);
        QFETCH(int, count);
        QFETCH(bool, left);
        QFETCH(bool, right);
        QFETCH(bool, remove);
        QFETCH(QString, caption);
        Inspector inspector(AppTheme::dark());
        inspector.setValues(values(chartScene(), index, count));
        QCOMPARE(inspector.moveLeftButton()->isEnabled(), left);
        QCOMPARE(inspector.moveRightButton()->isEnabled(), right);
        QVERIFY(inspector.addButton()->isEnabled());
        QCOMPARE(inspector.deleteButton()->isEnabled(), remove);
        QCOMPARE(inspector.sceneCaption()->text(), caption);
        // The width has to be the same in every row, whatever the scene or its position.
        QCOMPARE(inspector.width(), 268);
        QSignalSpy removed(&inspector, &Inspector::remove);
        inspector.show();
        // The click is sent in the one-scene row too. A disabled button swallows it, so that row
        // expects no signal at all and the others expect exactly one.
        QTest::mouseClick(inspector.deleteButton(), Qt::LeftButton);
        QCOMPARE(removed.size(), remove ? 1 : 0);
    }

    // A step is half a second and the result is held between 1 and 15 s. From 1.2 s, minus would
    // give 0.7 and is raised to 1.0; from 20 s, both 19.5 and 20.5 come down to 15.0. The label is
    // not held to that range: it shows 20.0s for a scene that is already too long.
    void durationStepper_data() {
        QTest::addColumn<double>("length");
        QTest::addColumn<double>("minus");
        QTest::addColumn<double>("plus");
        QTest::addColumn<QString>("shown");
        QTest::newRow("4 s") << 4.0 << 3.5 << 4.5 << "4.0s";
        QTest::newRow("at the top") << 15.0 << 14.5 << 15.0 << "15.0s";
        QTest::newRow("1.2 s") << 1.2 << 1.0 << 1.7 << "1.2s";
        QTest::newRow("at the bottom") << 1.0 << 1.0 << 1.5 << "1.0s";
        QTest::newRow("past the top") << 20.0 << 15.0 << 15.0 << "20.0s";
    }
    void durationStepper() {
        QFETCH(double, length);
        QFETCH(double, minus);
        QFETCH(double, plus);
        QFETCH(QString, shown);
        Inspector inspector(AppTheme::dark());
        Scene scene = chartScene();
        // The scene starts at 3 s so that its length differs from its end: a 4 s scene ends at 7,
        // and a label or step taken from the end alone would fail.
        scene.startSeconds = 3;
        scene.endSeconds = 3 + length;
        inspector.setValues(values(scene, 0, 2));
        inspector.show();
        QCOMPARE(inspector.durationLabel()->text(), shown);
        QSignalSpy durations(&inspector, &Inspector::duration);
        // Both buttons stay enabled at the limits. There a press emits the limit again, such as
        // 15.0 for plus at 15 s.
        QVERIFY(inspector.minusButton()->isEnabled() && inspector.plusButton()->isEnabled());
        QTest::mouseClick(inspector.minusButton(), Qt::LeftButton);
        // The first click's result is not fed back, so plus counts from the original length: 4.0
        // gives 3.5 and then 4.5, not 4.0.
        QTest::mouseClick(inspector.plusButton(), Qt::LeftButton);
        QCOMPARE(durations.size(), 2);
        QVERIFY(qFuzzyCompare(durations[0][0].toDouble(), minus));
        QVERIFY(qFuzzyCompare(durations[1][0].toDouble(), plus));
    }

    // Motion is on unless a scene says otherwise, and the switch emits a whole edited scene, not
    // just a flag.
    void theMotionSwitchIsTheScenes() {
        Inspector inspector(AppTheme::dark());
        Scene scene = chartScene();
        inspector.setValues(values(scene, 0, 1));
        auto* motion = inspector.findChild<ToggleSwitch*>(QStringLiteral("inspectorMotion"));
        QVERIFY(motion);
        QCOMPARE(motion->accessibleName(), QStringLiteral("Motion"));
        QVERIFY(motion->isChecked());
        inspector.show();
        QSignalSpy edits(&inspector, &Inspector::changed);
        QTest::mouseClick(motion, Qt::LeftButton);
        QCOMPARE(edits.size(), 1);
        const Scene still = edits[0][0].value<Scene>();
        QVERIFY(!still.motion);
        // Turning motion on again must give back the original scene, which shows that the click
        // changed nothing else in it.
        QCOMPARE(still.copyWith({.motion = true}), scene);
        // Another scene shows its own switch.
        inspector.setValues(values(still, 0, 1));
        QVERIFY(!motion->isChecked());
    }

    void swatchesAndFields() {
        Inspector inspector(AppTheme::dark());
        Scene scene = chartScene();
        scene.accent = accentPalette[1];
        inspector.setValues(values(scene, 0, 1));
        inspector.show();
        // The chosen marks are gathered for all swatches at once, so a second marked swatch would
        // fail the test as surely as a missing mark.
        QList<bool> chosen;
        for (auto* swatch : inspector.swatches())
            chosen << swatch->chosen();
        QCOMPARE(chosen, (QList<bool>{false, true, false, false}));
        QSignalSpy edits(&inspector, &Inspector::changed);
        QTest::mouseClick(inspector.swatches()[1], Qt::LeftButton); // the chosen one too
        QTest::mouseClick(inspector.swatches()[3], Qt::LeftButton);
        // Each press emits a scene, even a press on the accent already in use. Both edits are
        // built on the scene given above, which still has palette entry 1.
        QCOMPARE(edits.size(), 2);
        QCOMPARE(edits[0][0].value<Scene>().accent, accentPalette[1]);
        QCOMPARE(edits[1][0].value<Scene>().accent, accentPalette[3]);
        QCOMPARE(inspector.headlineField()->objectName(), QStringLiteral("inspectorHeadline"));
        QCOMPARE(inspector.subtitleField()->objectName(), QStringLiteral("inspectorSubtitle"));

        inspector.activateWindow(); // focus changes need an active window
        QVERIFY(QTest::qWaitForWindowActive(&inspector));
        // Keystrokes are reported through typed and the end of a run through typingDone, apart
        // from the changed signal that swatches and the switch use. The second argument of typed
        // names the run, so the receiver can join keystrokes of one run into a single step.
        QSignalSpy typed(&inspector, &Inspector::typed);
        QSignalSpy done(&inspector, &Inspector::typingDone);
        inspector.subtitleField()->setFocus();
        QTest::keyClicks(inspector.subtitleField(), QStringLiteral("ab"));
        QCOMPARE(typed.size(), 2); // one call per keystroke, of one burst
        // The second keystroke carries "ab", not "b", although nothing was fed back in between:
        // the text comes from the field. The headline travels along unchanged.
        QCOMPARE(typed[1][0].value<Scene>().subtitle, QStringLiteral("ab"));
        QCOMPARE(typed[1][0].value<Scene>().headline, QStringLiteral("Energy mix"));
        // One burst per field and scene.
        QCOMPARE(typed[1][1].toString(), QStringLiteral("subtitle:") + scene.id);
        QCOMPARE(done.size(), 0);
        inspector.headlineField()->setFocus(); // the subtitle lets go
        QCOMPARE(done.size(), 1);
        QTest::keyClicks(inspector.headlineField(), QStringLiteral("!"));
        QCOMPARE(typed.last()[1].toString(), QStringLiteral("headline:") + scene.id);
        // Return ends the typing while the focus stays in the headline, so done goes from 1 to 2
        // without another field taking over.
        QTest::keyClick(inspector.headlineField(), Qt::Key_Return);
        QCOMPARE(done.size(), 2);
    }

    // The runtime picker appears only when there is something to pick, which means at least two
    // runtimes.
    void theGate_data() {
        QTest::addColumn<QStringList>("runtimes");
        QTest::addColumn<bool>("picker");
        QTest::newRow("only ffmpeg") << QStringList{"ffmpeg"} << false;
        QTest::newRow("both") << QStringList{"ffmpeg", "remotion"} << true;
    }
    void theGate() {
        QFETCH(QStringList, runtimes);
        QFETCH(bool, picker);
        ApprovalGate gate(AppTheme::dark());
        // The values go in by position, so the order must follow the struct's declaration. A bool
        // added among the bools would shift the later ones without a compile error. The list ends
        // with true and false, which the checks below see as undo enabled and redo disabled.
        ApprovalGate::Values v{QStringLiteral("Render"),
                               false,
                               QStringLiteral("Zira"),
                               {QStringLiteral("Anna"), QStringLiteral("Bert")},
                               QStringLiteral("ffmpeg"),
                               runtimes,
                               false,
                               true,
                               false};
        gate.setValues(v);
        gate.show();
        // isVisible() is false for everything inside a window that has not been shown, so this
        // check has to follow show().
        QCOMPARE(gate.runtimePicker()->isVisible(), picker);
        // A voice not offered shows the first one, and nothing is chosen until the user does.
        QCOMPARE(gate.voiceMenu()->currentText(), QStringLiteral("Anna"));
        QSignalSpy voices(&gate, &ApprovalGate::voiceChosen);
        QCOMPARE(voices.size(), 0);
        QCOMPARE(gate.approveButton()->text(), QStringLiteral("Render"));
        // Qt reads a single "&" in a button's text as the mark of a shortcut key and does not draw
        // it. The gate therefore has to double the one in this label.
        v.approveLabel = QStringLiteral("Approve & continue");
        gate.setValues(v);
        QCOMPARE(gate.approveButton()->text(),
                 QStringLiteral("Approve && continue")); // shows one "&"
        QVERIFY(gate.approveButton()->isEnabled());
        QVERIFY(gate.undoButton()->isEnabled());
        QVERIFY(!gate.redoButton()->isEnabled());

        QSignalSpy chosen(&gate, &ApprovalGate::runtimeChosen);
        QTest::mouseClick(gate.fastSegment(), Qt::LeftButton); // the current one does nothing
        QTest::mouseClick(gate.cinematicSegment(), Qt::LeftButton);
        // The clicks are sent in both rows, but their outcome is checked only where the picker is
        // on show.
        if (picker) {
            QCOMPARE(chosen.size(), 1);
            QCOMPARE(chosen[0][0].toString(), QStringLiteral("remotion"));
            // The mark stays on the old segment after the click. The gate reports the wish and
            // moves the mark only when new values say so.
            QCOMPARE(gate.fastSegment()->property("chosen").toBool(), true);
        }

        v.narrating = true;
        v.revising = true;
        gate.setValues(v);
        // trimmed() allows whitespace around the busy caption; the idle captions further down are
        // compared exactly, so they must come back without any.
        QCOMPARE(gate.narrateButton()->text().trimmed(), QStringLiteral("Synthesizing…"));
        QVERIFY(!gate.narrateButton()->isEnabled());
        QCOMPARE(gate.reviseButton()->text().trimmed(), QStringLiteral("Revising…"));
        QVERIFY(!gate.reviseButton()->isEnabled());
        v.narrating = false;
        v.revising = false;
        gate.setValues(v);
        QCOMPARE(gate.narrateButton()->text(), QStringLiteral("Generate narration"));
        QCOMPARE(gate.reviseButton()->text(), QStringLiteral("Revise with agent"));
        QVERIFY(gate.reviseButton()->isEnabled());
    }

    // Revise turns busy under the focus: the focus stays on it, so the next Space does not undo
    // (the button after it), and a press while busy does nothing.
    void aBusyButtonKeepsTheFocus() {
        ApprovalGate gate(AppTheme::dark());
        ApprovalGate::Values v;
        v.approveLabel = QStringLiteral("Approve & continue");
        v.canUndo = true;
        gate.setValues(v);
        gate.show();
        gate.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&gate));
        QSignalSpy revised(&gate, &ApprovalGate::revise);
        QSignalSpy undone(&gate, &ApprovalGate::undo);
        gate.reviseButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(gate.reviseButton(), Qt::Key_Space);
        // The press only emits; the gate does not turn busy by itself. The test plays the owner's
        // part by setting revising and feeding the values again.
        QCOMPARE(revised.size(), 1);
        v.revising = true;
        gate.setValues(v);
        // Qt moves the focus on when a focused widget is disabled. Keeping it here means the busy
        // button must refuse presses in another way, which the Space and the click below try out.
        QVERIFY(gate.reviseButton()->hasFocus());
        QTest::keyClick(gate.reviseButton(), Qt::Key_Space);
        QTest::mouseClick(gate.reviseButton(), Qt::LeftButton);
        QCOMPARE(revised.size(), 1);
        QCOMPARE(undone.size(), 0);
        v.revising = false;
        gate.setValues(v);
        QVERIFY(gate.reviseButton()->hasFocus());
        // One without the focus is simply disabled while busy.
        v.narrating = true;
        gate.setValues(v);
        QVERIFY(!gate.narrateButton()->isEnabled());
    }

    void chartEditorSeedsAndEmits() {
        ChartDataEditor editor(AppTheme::dark());
        editor.setData(QStringLiteral("c1"),
                       {{QStringLiteral("Coal"), 40.0}, {QStringLiteral("Gas"), 12.5}}, Qt::cyan);
        editor.show();
        QCOMPARE(editor.rowCount(), 2);
        QCOMPARE(editor.labelField(0)->text(), QStringLiteral("Coal"));
        // Values are shown without needless decimals: 40.0 becomes "40" while 12.5 stays as it is.
        QCOMPARE(editor.valueField(0)->text(), QStringLiteral("40"));
        QCOMPARE(editor.valueField(1)->text(), QStringLiteral("12.5"));

        QSignalSpy changes(&editor, &ChartDataEditor::changed);
        editor.valueField(1)->clear();
        // Spaces around a number are ignored, so " 7 " counts as 7. Only the last emission is
        // looked at, because clearing and typing may each emit on the way.
        QTest::keyClicks(editor.valueField(1), QStringLiteral(" 7 "));
        QCOMPARE(points(changes.last()),
                 (QList<ChartDatum>{{QStringLiteral("Coal"), 40}, {QStringLiteral("Gas"), 7}}));
        editor.labelField(0)->clear();
        QTest::keyClicks(editor.labelField(0), QStringLiteral(" Oil "));
        QCOMPARE(points(changes.last()).first().label, QStringLiteral(" Oil ")); // as typed
        editor.valueField(0)->clear();
        QTest::keyClicks(editor.valueField(0), QStringLiteral("lots"));
        // Text that is not a number counts as 0 and the point stays in the list, so the row is not
        // lost while the user is still typing.
        QCOMPARE(points(changes.last()).first().value, 0.0);
    }

    void chartEditorAddsRemovesAndReseeds() {
        ChartDataEditor editor(AppTheme::dark());
        editor.setData(QStringLiteral("c1"), {}, Qt::cyan);
        editor.show();
        QSignalSpy changes(&editor, &ChartDataEditor::changed);
        auto* add = editor.findChild<QToolButton*>(QStringLiteral("chartAddRow"));
        QVERIFY(add);
        QTest::mouseClick(add, Qt::LeftButton);
        // With no rows to start from, adding one yields a list with just the default point, "Item"
        // with 10.
        QCOMPARE(points(changes.last()), (QList<ChartDatum>{{QStringLiteral("Item"), 10}}));

        const QList<ChartDatum> three{{"A", 1}, {"B", 2}, {"C", 3}};
        editor.setData(QStringLiteral("c1"), three, Qt::cyan);
        QCOMPARE(editor.rowCount(), 3);
        // Row names count from zero, so chartRemoveRow1 removes B and leaves A and C in their
        // order.
        QTest::mouseClick(editor.findChild<QToolButton*>(QStringLiteral("chartRemoveRow1")),
                          Qt::LeftButton);
        QCOMPARE(points(changes.last()), (QList<ChartDatum>{{"A", 1}, {"C", 3}}));

        // The same scene and count leave the fields alone while typing.
        QLineEdit* field = editor.labelField(0);
        field->setFocus();
        field->setText(QStringLiteral("Apples"));
        // setText puts the cursor at the end, so position 2 is set afterwards. If setData rewrote
        // the field, the cursor would not still be at 2.
        field->setCursorPosition(2);
        editor.setData(QStringLiteral("c1"), {{"Apples", 1}, {"B", 2}, {"C", 3}}, Qt::cyan);
        QCOMPARE(editor.labelField(0), field);
        QCOMPARE(field->cursorPosition(), 2);
        // Another scene, or another number of points, seeds afresh.
        editor.setData(QStringLiteral("c2"), {{"X", 5}, {"Y", 6}, {"Z", 7}}, Qt::cyan);
        QCOMPARE(editor.labelField(0)->text(), QStringLiteral("X"));
        // The scene's id is unchanged here; the drop from three points to one is enough to rebuild
        // the rows.
        editor.setData(QStringLiteral("c2"), {{"X", 5}}, Qt::cyan);
        QCOMPARE(editor.rowCount(), 1);
    }

    // The type alone decides: both scenes hold the same empty chart data. After the change to a
    // text card the accessor returns null, so a pointer taken earlier must not be reused.
    void theChartEditorOnlyForChartScenes() {
        Inspector inspector(AppTheme::dark());
        inspector.setValues(values(chartScene(), 0, 1));
        QVERIFY(inspector.chartEditor());
        Scene text = chartScene();
        text.type = QStringLiteral("text_card");
        inspector.setValues(values(text, 0, 1));
        QVERIFY(!inspector.chartEditor());
    }
};

// The Q_OBJECT class is defined in a source file and not in a header, so its moc output has to be
// included after it.
QTEST_MAIN(TestInspector)
#include "tst_inspector.moc"
