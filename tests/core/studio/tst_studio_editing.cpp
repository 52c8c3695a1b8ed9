/*
 * Drives a Studio through editing, undo, playback, saving and the payload it builds for rendering,
 * and checks the scenes, selection and stored project that result. Each slot makes its own
 * Fixture, so neither project state nor write counts carry over between slots. Most start from the
 * same three adjoining scenes and open with the second one selected. Edits act on the selected
 * scene, so a slot calls selectScene first when it means another one. Saves can finish later on a
 * worker, so checks on the stored project must let pending writes end first.
 */
#include "agent/conversation_controller.h"
#include "core/studio/studio_fixture.h"
#include "support/wait_for.h"

#include <QSignalSpy>
#include <QTest>

using namespace corvena;
using namespace std::chrono_literals;
using Fixture = corvena::test::StudioFixture;

namespace {

// Gives the scene lengths in timeline order, so one comparison shows both the order and whether an
// edit stretched or squeezed a neighbour. threeScenes() gives 3.5, 4 and 5.5.
QList<double> lengths(const Studio& studio) {
    QList<double> result;
    for (const Scene& s : studio.scenes())
        result << s.endSeconds - s.startSeconds;
    return result;
}

// Each scene starts where the previous one ends, for a total of 13 s. The expected numbers in the
// slots below are worked out from these bounds, so changing one here breaks many of them.
QList<Scene> threeScenes() {
    return {Fixture::scene("a", 0, 3.5), Fixture::scene("b", 3.5, 7.5),
            Fixture::scene("c", 7.5, 13)};
}

} // namespace

class TestStudioEditing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void opening() {
        Fixture f;
        auto one = f.open({Fixture::scene("only", 0, 4)});
        // A lone scene gets index 0; with three, the second is selected and the playhead goes to
        // its start, 3.5.
        QCOMPARE(one->selected(), 0);
        auto studio = f.open(threeScenes());
        QCOMPARE(studio->selected(), 1);
        QCOMPARE(studio->playhead(), 3.5);
        QCOMPARE(f.stored().id, QStringLiteral("proj_1")); // saved on creation
        // One write for each of the two open calls above.
        QCOMPARE(f.writes(), 2);
        QCOMPARE(studio->railIndex(), 4);
        QVERIFY(studio->panelOpen());
        QCOMPARE(studio->runtimes(), QStringList{"ffmpeg"});
    }

    void aVoiceListWithoutTheProjectsVoiceSwitchesToItsFirst() {
        Fixture f;
        // Only the exact argument list --voices gets a voice table; every other command gets a
        // default result.
        f.runner.answer = [](const test::FakeCommandRunner::Call& call) {
            if (call.arguments == QStringList{QStringLiteral("--voices")})
                return CommandResult{
                    0,
                    QStringLiteral("Pty Language Age/Gender VoiceName File Other Languages\n"
                                   " 5  af  --/M  Afrikaans  gmw/af\n"
                                   " 2  en-gb  --/M  English_(Great_Britain)  gmw/en  (en 2)\n"),
                    {}};
            return CommandResult{};
        };
        auto studio = f.open(threeScenes());
        // The English voice comes first although the tool printed Afrikaans first, and the
        // underscores in the names have become spaces.
        QCOMPARE(studio->voices(), (QStringList{"English (Great Britain)", "Afrikaans"}));
        QCOMPARE(studio->voice(), QStringLiteral("English (Great Britain)"));
        QCOMPARE(f.stored().voice, QStringLiteral("Samantha")); // not saved until the next save
        // Selecting a scene saves nothing, so it is addScene that writes the project and carries
        // the switched voice with it.
        studio->selectScene(0);
        studio->addScene();
        QCOMPARE(f.stored().voice, QStringLiteral("English (Great Britain)"));
    }

    void addDeleteMoveAndDuration() {
        Fixture f;
        auto studio = f.open(threeScenes());
        studio->selectScene(0);
        // The new scene goes in after the selected one with a length of 4 s: it takes 3.5 to 7.5,
        // becomes the selection, and pushes "b" to start at 7.5.
        studio->addScene();
        QCOMPARE(lengths(*studio), (QList<double>{3.5, 4, 4, 5.5}));
        QCOMPARE(studio->selected(), 1);
        QCOMPARE(studio->scene().title, QStringLiteral("New scene"));
        QCOMPARE(studio->scene().startSeconds, 3.5);
        QCOMPARE(studio->scene().endSeconds, 7.5);
        QCOMPARE(studio->scene().id, QStringLiteral("scene_1714557600000000"));

        studio->selectScene(2); // "b", 4 s
        studio->setDuration(6);
        QCOMPARE(lengths(*studio), (QList<double>{3.5, 4, 6, 5.5}));
        // The last scene now starts at 3.5 + 4 + 6 = 13.5 instead of 11.5.
        QCOMPARE(studio->scenes()[3].startSeconds, 13.5); // every later scene moved 2 s
        QCOMPARE(studio->playhead(), 7.5);

        // "b" changes places with the new scene before it. The selection follows the scene, not
        // the index, and the start times are laid out again, so "b" now begins at 3.5.
        studio->moveScene(-1);
        QCOMPARE(studio->selected(), 1);
        QCOMPARE(studio->scene().id, QStringLiteral("b"));
        QCOMPARE(studio->scene().startSeconds, 3.5);

        studio->selectScene(3);
        studio->deleteScene(); // the last one: the new last is selected
        QCOMPARE(studio->scenes().size(), 3);
        QCOMPARE(studio->selected(), 2);
        // The four scenes came to 3.5 + 6 + 4 + 5.5 = 19 s; without the last 5.5 s, 13.5 remain.
        QCOMPARE(studio->total(), 13.5);
    }

    // The only scene cannot be deleted and has no neighbour to move past, and the history is
    // empty. Each call must leave no undo step and cause no write, or the user would get an undo
    // that changes nothing.
    void guardsRecordNothing() {
        Fixture f;
        auto single = f.open({Fixture::scene("only", 0, 4)});
        // Taken after opening, because creating the project writes too.
        const int writes = f.writes();
        single->deleteScene();
        single->moveScene(-1);
        single->moveScene(1);
        single->undoEdit();
        single->redoEdit();
        QVERIFY(!single->canUndo() && !single->canRedo());
        QCOMPARE(single->scenes().size(), 1);
        QCOMPARE(f.writes(), writes);
    }

    void history() {
        Fixture f;
        auto studio = f.open(threeScenes());
        const QList<Scene> before = studio->scenes();
        studio->addScene();
        const QList<Scene> added = studio->scenes();
        studio->undoEdit();
        QCOMPARE(studio->scenes(), before);
        QVERIFY(studio->canRedo());
        studio->redoEdit();
        QCOMPARE(studio->scenes(), added);
        // Leaves a step on the redo stack, so that the next edit has something to empty.
        studio->undoEdit();
        studio->updateScene(studio->scene().copyWith({.headline = QStringLiteral("One")}));
        QVERIFY(!studio->canRedo()); // a new edit empties the redo stack
        // Neither update passes a burst key, so they stay separate steps though both change the
        // headline of the same scene. One undo therefore goes back to "One", not to the text
        // before it.
        studio->updateScene(studio->scene().copyWith({.headline = QStringLiteral("Two")}));
        studio->undoEdit(); // each update is one step
        QCOMPARE(studio->scene().headline, QStringLiteral("One"));
    }

    // Consecutive updates with the same key merge into one undo step. A different key, endBurst or
    // an undo closes the step, and the next keystroke starts another.
    void aTypedBurstIsOneStep() {
        Fixture f;
        auto studio = f.open(threeScenes(), QStringLiteral("A brief"));
        const QString burst = QStringLiteral("headline");
        // Stands for one keystroke: it sets the whole headline to the text so far, with the key
        // that names the burst.
        const auto type = [&](const QString& text, const QString& key) {
            studio->updateScene(studio->scene().copyWith({.headline = text}), key);
        };
        type(QStringLiteral("E"), burst);
        type(QStringLiteral("En"), burst);
        type(QStringLiteral("Ene"), burst);
        // Without this call "Ener" would join the three keystrokes before it, since the key is the
        // same.
        studio->endBurst();
        type(QStringLiteral("Ener"), burst); // a new burst after the field let go
        // The helper still writes the headline here; the different key alone is what splits the
        // step.
        type(QStringLiteral("Enerx"), QStringLiteral("subtitle")); // another field, another step
        // Three steps are on the stack: "E" to "Ene", then "Ener", then "Enerx". Each undo below
        // takes off one of them, newest first.
        studio->undoEdit();
        QCOMPARE(studio->scene().headline, QStringLiteral("Ener"));
        studio->undoEdit();
        QCOMPARE(studio->scene().headline, QStringLiteral("Ene"));
        studio->undoEdit(); // the first burst, all three keystrokes
        QCOMPARE(studio->scene().headline, QString());
        QVERIFY(!studio->canUndo());
        QVERIFY(studio->canRedo());

        // A burst typed back to where it began leaves no step behind, and redo stays empty after
        // it like after any edit.
        type(QStringLiteral("Z"), burst);
        type(QString(), burst);
        QVERIFY(!studio->canUndo());
        QVERIFY(!studio->canRedo());
        // Undo ends a burst: the next keystroke is a step of its own.
        type(QStringLiteral("A"), burst);
        studio->undoEdit();
        type(QStringLiteral("B"), burst);
        type(QStringLiteral("BC"), burst);
        // "B" and "BC" form one step, so a single undo brings back the empty headline.
        studio->undoEdit();
        QCOMPARE(studio->scene().headline, QString());
    }

    void whatSaves() {
        Fixture f;
        auto studio = f.open(threeScenes());
        int writes = f.writes();
        // Tells whether anything was written since the previous call, and moves the baseline each
        // time. Every call therefore answers only for the actions just before it, and an extra
        // call would swallow a write.
        const auto saved = [&] {
            const int now = f.writes();
            const bool did = now > writes;
            writes = now;
            return did;
        };
        // These only change the view or the playhead, so together they must cause no write.
        studio->selectScene(0);
        studio->onRailSelect(2);
        // Selecting the rail entry that is already open closes the panel but keeps its index, 2.
        studio->onRailSelect(2);
        studio->togglePlay();
        studio->onTick(500ms);
        studio->scrub(5);
        QVERIFY(!saved());
        QCOMPARE(studio->railIndex(), 2);
        QVERIFY(!studio->panelOpen());

        studio->chooseVoice(QStringLiteral("Rachel"));
        QVERIFY(saved());
        QCOMPARE(f.stored().voice, QStringLiteral("Rachel"));
        // A voice choice is saved but is no undo step, so the undo further down takes back
        // addScene.
        QVERIFY(!studio->canUndo()); // not recorded
        studio->chooseRuntime(QStringLiteral("remotion"));
        QVERIFY(saved());
        studio->addScene();
        QVERIFY(saved());
        studio->undoEdit();
        QVERIFY(saved());
        // The undo was already written and its write counted, so this shows that dispose writes
        // again by itself.
        studio->dispose();
        QVERIFY(saved());
    }

    // Typing in the inspector writes the project once, a moment after the last keystroke and off
    // the GUI thread; a stage change writes at once.
    void editsAreWrittenAfterADebounceStageChangesAtOnce() {
        Fixture f;
        auto studio = f.open(threeScenes());
        const int before = f.writes();
        // Four keystrokes with one key, quick enough to fall within a single debounce.
        for (const char* typed : {"B", "Be", "Bee", "Bees"})
            studio->updateScene(studio->scene().copyWith({.headline = QLatin1String(typed)}),
                                QStringLiteral("headline"));
        QCOMPARE(f.projects.writes.load(), before); // nothing written while typing
        QVERIFY(f.saver.scheduled());
        // Expects exactly one more write for all four keystrokes. The wait keeps the event loop
        // turning so that the debounce can run out.
        QVERIFY(QTest::qWaitFor([&] { return f.projects.writes.load() == before + 1; }, 2000));
        f.saver.waitForWrites();
        // Index 1 is the scene selected on opening, the one that was typed into.
        QCOMPARE(f.projects.load().first().scenes[1].headline, QStringLiteral("Bees"));

        test::waitFor(studio->approveStage());
        QVERIFY(!f.saver.scheduled()); // handed to the worker at once, no debounce
        // The worker may still be writing at this point, so the count and the stored stage are
        // read only after it has finished.
        f.saver.waitForWrites();
        QCOMPARE(f.projects.writes.load(), before + 2);
        QCOMPARE(f.projects.load().first().stage, 3);
    }

    void aFailedWriteIsShown() {
        Fixture f;
        auto studio = f.open(threeScenes());
        // The write made on opening must be over before failures are switched on, or the toast
        // could come from that write instead of the edit.
        f.settleSaves();
        f.projects.failWith = QStringLiteral("No space left on device");
        studio->updateScene(studio->scene().copyWith({.headline = QStringLiteral("Lost?")}));
        // The write happens later and away from this call, so the toast is polled for. It must
        // carry the store's own error text after the prefix.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return f.host.toasts.contains(
                    QStringLiteral("Could not save the project: No space left on device"));
            },
            2000));
    }

    void playback() {
        Fixture f;
        auto studio = f.open(threeScenes());
        // The signal's first argument is the playing state, which is read from the latest emission
        // below.
        QSignalSpy ticker(studio.get(), &Studio::playbackChanged);
        studio->togglePlay();
        QVERIFY(studio->playing());
        QCOMPARE(ticker.last().at(0).toBool(), true);
        // A tick carries the time passed, not a position: 3.5 + 1 = 4.5, still inside "b", which
        // ends at 7.5.
        studio->onTick(1000ms);
        QCOMPARE(studio->playhead(), 4.5);
        QCOMPARE(studio->selected(), 1);
        // 4.5 + 4 = 8.5 lies past 7.5, so playback moves the selection on to "c".
        studio->onTick(4000ms);
        QCOMPARE(studio->selected(), 2);
        studio->onTick(60000ms); // past the end: stops exactly at total
        QCOMPARE(studio->playhead(), 13.0);
        QVERIFY(!studio->playing());
        QCOMPARE(ticker.last().at(0).toBool(), false);
        // The total lies in no scene, since a scene's end is not part of it, so "c" stays
        // selected.
        QCOMPARE(studio->selected(), 2);

        studio->togglePlay(); // at the end: restarts from 0
        QCOMPARE(studio->playhead(), 0.0);
        studio->togglePlay();
        QVERIFY(!studio->playing());

        studio->scrub(3.5); // the boundary selects the later scene
        QCOMPARE(studio->selected(), 1);
        studio->scrub(13); // exactly total: no scene, the selection stays
        QCOMPARE(studio->selected(), 1);
        studio->scrub(0);
        QCOMPARE(studio->selected(), 0);
    }

    void seeding() {
        // Without a brief the conversation is a fixed three-message sample. Its artifact says 5
        // scenes and 23s although three scenes lasting 13 s are passed in, so the scenes do not
        // shape it.
        const auto reopened = Studio::seedConversation(std::nullopt, threeScenes());
        QCOMPARE(reopened.size(), 3);
        QCOMPARE(reopened[0].content,
                 QStringLiteral("Make a short, punchy explainer about the world in numbers."));
        QCOMPARE(reopened[2].artifact, QStringLiteral("scene_plan · 5 scenes · 23s"));
        // A brief of nothing but spaces counts as no brief.
        QCOMPARE(Studio::seedConversation(QStringLiteral("   "), threeScenes()).size(), 3);

        // Ends at 21.6 s so that the artifact line shows rounding: 22s, not 21s.
        QList<Scene> four{Fixture::scene("a", 0, 5), Fixture::scene("b", 5, 10),
                          Fixture::scene("c", 10, 15), Fixture::scene("d", 15, 21.6)};
        // The brief is trimmed before it becomes the user's message.
        const auto fresh = Studio::seedConversation(QStringLiteral("  Bees matter "), four);
        QCOMPARE(fresh.size(), 2);
        QCOMPARE(fresh[0],
                 (ChatMessage{ChatRole::user, QStringLiteral("Bees matter"), std::nullopt}));
        QCOMPARE(fresh[1].content,
                 QStringLiteral("Locked the brief. I split it into 4 scenes — select any in the "
                                "timeline to edit it, then approve to advance."));
        QCOMPARE(fresh[1].artifact, QStringLiteral("scene_plan · 4 scenes · 22s"));

        // The last argument marks planning as failed: the user's message stays, but the reply must
        // not claim that the brief was locked.
        const auto failed = Studio::seedConversation(QStringLiteral("Bees"), four, true);
        QCOMPARE(failed.size(), 2);
        QVERIFY(!failed[1].content.contains(QStringLiteral("Locked")));
        QVERIFY(failed[1].content.startsWith(QStringLiteral("I could not plan this brief")));

        Fixture f;
        auto studio = f.open(four, std::nullopt);
        QCOMPARE(studio->conversation().messages().size(), 3);
    }

    void payloadKeysAndAccents() {
        Fixture f;
        // Starts at 1 rather than 0, so that "seconds" proves to be the length, 3.5 - 1 = 2.5, and
        // not the end time.
        Scene blue = Fixture::scene("a", 1, 3.5, QStringLiteral("H"));
        // The payload drops the leading alpha byte and writes the other three as lowercase hex:
        // 0xFF0000FF becomes "0000ff".
        blue.accent = 0xFF0000FF;
        blue.type = QStringLiteral("bar_chart");
        blue.chartData = {{QStringLiteral("x"), 2}};
        blue.imageUrl = QStringLiteral("u");
        blue.imageQuery = QStringLiteral("not sent");
        auto studio = f.open({blue, Fixture::scene("b", 3.5, 7.5)});
        const Json payload = studio->renderPayload();
        // Comparing the dumped text also fixes the order of the keys and shows that imageQuery is
        // left out.
        QCOMPARE(
            QString::fromStdString(payload[0].dump()),
            QStringLiteral(
                R"({"title":"Title a","type":"bar_chart","headline":"H","subtitle":"","seconds":2.5,)"
                R"("accent":"0000ff","chartData":[{"label":"x","value":2.0}],"imageUrl":"u"})"));
        QCOMPARE(QString::fromStdString(payload[1]["accent"].get<std::string>()),
                 QStringLiteral("22d3ee"));
        // Unset optional values are left out altogether, not sent as null or as an empty list.
        QVERIFY(!payload[1].contains("chartData") && !payload[1].contains("imageUrl"));
    }
};

QTEST_GUILESS_MAIN(TestStudioEditing)
#include "tst_studio_editing.moc"
