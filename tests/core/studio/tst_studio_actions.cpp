#include "agent/conversation_controller.h"
#include "captions/caption_writer.h"
#include "core/studio/studio_fixture.h"
#include "models/sample_plan.h"
#include "render/safe_name.h"
#include "support/ollama_fixtures.h"
#include "support/pexels_stand_in.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace corvena;
using namespace std::chrono_literals;
using Fixture = corvena::test::StudioFixture;

namespace {

// The last render dialog's keeper, as the dialog calls it for a finished render.
QCoro::Task<RenderDialogController::Kept> keep(Fixture& f, RenderResult result) {
    // Needs an earlier openRender, since it takes the most recently recorded dialog. The result is
    // moved in, so callers build a new RenderResult for each call.
    return f.host.renders.last().onDone(std::move(result), {});
}

} // namespace
using corvena::test::CannedAnswer;
using corvena::test::TestHttpServer;

// Qt Test runs the private slots as separate test functions. Inside each one the fixture is
// declared before the studio, so the studio is destroyed first, while the parts it was opened on
// still exist.
class TestStudioActions : public QObject {
    Q_OBJECT

private:
    // Three scenes of 4 s each, 12 s in total. The third has no headline on purpose: narration and
    // image search then have to fall back to its title, "Title c".
    static QList<Scene> plan() {
        return {Fixture::scene("a", 0, 4, QStringLiteral("Ocean")),
                Fixture::scene("b", 4, 8, QStringLiteral("Bees")), Fixture::scene("c", 8, 12)};
    }

private Q_SLOTS:
    void aFailedPlanIsToldAtOpening() {
        Fixture f;
        // Stage 2 is scene_plan, and the last argument marks the plan as failed. Comparing the
        // whole toast list, not just its last entry, also proves that nothing else was told at
        // opening.
        auto studio = f.open(samplePlan(), QStringLiteral("how bees talk"), 2, true);
        QCOMPARE(f.host.toasts, QStringList{QStringLiteral(
                                    "The agent could not plan this brief — showing the sample "
                                    "plan. Is Ollama running?")});
        // The brief comes first as the user's line, then the agent's answer to it. With a failed
        // plan that answer must not claim that the brief was locked.
        const auto& opening = studio->conversation().messages();
        QCOMPARE(opening.first().content, QStringLiteral("how bees talk"));
        QVERIFY(!opening[1].content.contains(QStringLiteral("Locked the brief")));

        Fixture planned;
        // The counterpart: the same plan and brief without the failure flag give no toast. The
        // studio itself is not needed afterwards, because the toasts are read from the fixture's
        // host.
        planned.open(samplePlan(), QStringLiteral("how bees talk"));
        QVERIFY(planned.host.toasts.isEmpty());
    }

    // Walks the stages by approval alone: scene_plan (2), assets (3), edit (4), compose (5).
    // Approving compose does not move on by itself; it opens the render dialog, and the stage
    // changes only once a render has been kept.
    void approvals() {
        Fixture f;
        // The blanks around the sentence are deliberate: the conversation must show it trimmed.
        f.server.answer("/api/chat", test::ollamaChatAnswer(
                                         QStringLiteral("  I will gather photos and voice. ")));
        auto studio = f.open(plan());
        QCOMPARE(studio->approvalCaption(), QStringLiteral("Approve & continue"));
        test::waitFor(studio->approveStage());
        QCOMPARE(studio->stage(), 3);
        QCOMPARE(f.stored().stage, 3);
        QCOMPARE(f.host.toasts.last(), QStringLiteral("scene_plan approved → entering assets…"));
        QCOMPARE(studio->conversation().messages().last().content,
                 QStringLiteral("scene_plan approved. Working on assets…"));
        // approveStage finishes before the agent has replied, so the "Working on assets…" line is
        // last at first and the agent's sentence follows later. Hence QTRY_COMPARE, which keeps
        // the event loop turning until the value matches or time runs out.
        QTRY_COMPARE(studio->conversation().messages().last().content,
                     QStringLiteral("I will gather photos and voice."));
        QCOMPARE(studio->conversation().messages().last().artifact,
                 QStringLiteral("assets · ready for review"));
        // Index 1 is the message holding the request itself. It names the stage being entered,
        // assets, not the one just approved.
        QCOMPARE(test::chatMessages(f.server.requests().last())[1]["content"].get<std::string>(),
                 std::string("In one short sentence, state what you will do for the \"assets\" "
                             "stage of this video. No preamble."));

        f.server.answer("/api/chat", TestHttpServer::json(
                                         500, "{}")); // the agent fails: the fixed line stands in
        test::waitFor(studio->approveStage());
        QTRY_COMPARE(studio->conversation().messages().last().content,
                     QStringLiteral("Drafted the edit stage."));
        QCOMPARE(studio->conversation().messages().last().artifact,
                 QStringLiteral("edit · ready for review"));
        test::waitFor(studio->approveStage());
        QCOMPARE(studio->stageName(), QStringLiteral("compose"));
        QCOMPARE(studio->approvalCaption(), QStringLiteral("Render"));
        // Waiting for the compose line here keeps a late message from the agent out of the steps
        // that follow.
        QTRY_COMPARE(studio->conversation().messages().last().artifact,
                     QStringLiteral("compose · ready for review"));

        test::waitFor(studio->approveStage()); // opens the render dialog, stage unchanged
        QCOMPARE(f.host.renders.size(), 1);
        QCOMPARE(studio->stage(), 5);
        // The dialog gets the project name as typed; turning it into a file name is a separate
        // step, seen in the export test.
        QCOMPARE(f.host.renders[0].projectName, QStringLiteral("My Video: Q3!"));
        QCOMPARE(f.host.renders[0].scenes.size(), size_t(3));
    }

    // Two ways for the keep to fail, at the folder and at the copy. Both must leave the project
    // without a render entry and return the reason in failure, with no path.
    void aRenderThatCannotBeKeptSaysSo() {
        Fixture f;
        // A file where the renders folder should be: no copy can be made there.
        QVERIFY(QDir().mkpath(f.env.dataHome()));
        // Opening for writing is enough to create the file, and a folder cannot be made where a
        // plain file of that name stands. The data home has to exist first, or the blocker itself
        // could not be created.
        QFile blocker(f.env.dataHome() + QStringLiteral("/renders"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        auto studio = f.open(plan(), QStringLiteral("b"), 5);
        const QString rendered = f.env.root() + QStringLiteral("/render.mp4");
        QFile file(rendered);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("video");
        file.close();
        studio->openRender();
        // At compose a kept render would move the project on to publish, so the stage still being
        // 5 below shows that a failed keep does not count as a finished render.
        const auto kept = test::waitFor(keep(f, RenderResult{rendered, 9.5, 5}));
        QVERIFY(!kept.path); // the dialog says so, and offers the render folder's file
        QVERIFY(kept.failure.startsWith(QStringLiteral("the folder ")));
        QVERIFY(studio->renders().isEmpty()); // never the shared folder's file
        QVERIFY(f.stored().renders.isEmpty());
        QCOMPARE(studio->stage(), 5);

        // A copy that fails (here: the render folder's file already gone) is said with the
        // system's reason.
        QVERIFY(QFile::remove(f.env.dataHome() + QStringLiteral("/renders")));
        // With the blocker removed the folder can be made, so the second attempt gets as far as
        // the copy and fails there, because its source no longer exists.
        QVERIFY(QFile::remove(rendered));
        const auto copyFailed = test::waitFor(keep(f, RenderResult{rendered, 9.5, 5}));
        QVERIFY(!copyFailed.path);
        QVERIFY2(copyFailed.failure.contains(QStringLiteral("No such file")),
                 qPrintable(copyFailed.failure));
        QVERIFY(f.stored().renders.isEmpty());
    }

    // Follows one project from "nothing to export" through a render kept at edit, the dialog's
    // choices, a render kept at compose, and the export with its refusals. The steps build on each
    // other: later checks rely on the stage, the choices and the renders left by earlier ones.
    void renderDoneAndExport() {
        Fixture f;
        auto studio = f.open(plan(), QStringLiteral("b"), 4);
        // No render has been kept yet, so the export stops with a hint before it asks for a
        // target; the first suggested name is checked further down.
        test::waitFor(studio->exportFinal());
        QCOMPARE(f.host.toasts.last(), QStringLiteral("Render the video first (compose stage)."));

        const QString rendered = f.env.root() + QStringLiteral("/render.mp4");
        QFile file(rendered);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("video");
        file.close();
        studio->openRender(); // from the top bar at "edit": the stage stays
        const auto answered = test::waitFor(keep(f, RenderResult{rendered, 9.5, 5}));
        QCOMPARE(studio->stage(), 4);
        QCOMPARE(f.stored().renders.size(), 1);
        // The stored path, not the one the renderer wrote to: the project lists its own copy under
        // its id, and the shape 16:9 appears in the name as 16x9.
        const QString kept = f.stored().renders.first().path;
        QVERIFY(kept.startsWith(f.env.dataHome() + QStringLiteral("/renders/proj_1/")));
        QVERIFY(kept.endsWith(QStringLiteral("-16x9.mp4"))); // the project's own copy
        QCOMPARE(answered.path, kept);                       // which the dialog then offers
        // Five bytes, the length of "video" written above.
        QCOMPARE(f.stored().renders.first().bytes, 5);
        QVERIFY(QFile::exists(kept));

        // The dialog's choices are the project's: stored, and offered again next time. Only the
        // native runtime previews another shape than 16:9.
        using Captions = RenderDialogController::Captions;
        // Calls the dialog's callback directly, as if the user had changed the shape and the
        // captions. The choice is stored at once, yet format() still answers 16:9 under the ffmpeg
        // runtime; switching to native brings out the stored 9:16 without choosing it again.
        f.host.renders.last().onChoices({QStringLiteral("9:16"), Captions::none});
        QCOMPARE(f.stored().format, QStringLiteral("9:16"));
        QCOMPARE(f.stored().captions, QStringLiteral("none"));
        QCOMPARE(studio->format(), QStringLiteral("16:9"));
        studio->chooseRuntime(QStringLiteral("native"));
        QCOMPARE(studio->format(), QStringLiteral("9:16"));
        studio->openRender();
        QCOMPARE(f.host.renders.last().choices.format, QStringLiteral("9:16"));
        QCOMPARE(f.host.renders.last().choices.captions, Captions::none);
        studio->chooseRuntime(QStringLiteral("ffmpeg"));

        test::waitFor(studio->approveStage()); // edit → compose
        // The compose stage's own line lands before the export's.
        const auto approved = studio->conversation().messages().size();
        // The line arrives after approveStage has finished. Without this wait it could land later
        // and upset the message count taken before the cancelled export.
        QTRY_COMPARE(studio->conversation().messages().size(), approved + 1);
        studio->openRender();
        // The same call that left the stage alone at edit now moves it from compose to publish,
        // since at compose the render is what the stage was waiting for.
        test::waitFor(keep(f, RenderResult{rendered, 9.5, 5}));
        QCOMPARE(studio->stageName(), QStringLiteral("publish"));
        QCOMPARE(studio->approvalCaption(), QStringLiteral("Export video"));

        const auto lines = studio->conversation().messages().size();
        // At publish, approving means exporting. The host has no save answer yet, which counts as
        // a cancel: the name is suggested, but no line is added to the conversation.
        test::waitFor(studio->approveStage()); // cancelled save dialog
        // "My Video: Q3!" in lower case, with each run of other characters turned into one hyphen:
        // ": " gives one, and the closing "!" leaves the one before ".mp4".
        QCOMPARE(f.host.suggestedNames.last(), QStringLiteral("my-video-q3-.mp4"));
        QCOMPARE(studio->conversation().messages().size(), lines);

        // The kept render's caption files travel with the export.
        QFile srt(CaptionWriter::pathBeside(studio->renders().first().path, QStringLiteral("srt")));
        // Only an .srt is put beside the newest render, so the export must bring along that file
        // and must not produce a .vtt that has no source.
        QVERIFY(srt.open(QIODevice::WriteOnly));
        srt.write("1\n00:00:00,000 --> 00:00:01,000\nBees\n");
        srt.close();
        const QString target = f.env.root() + QStringLiteral("/export.mp4");
        f.host.saveAnswer = target;
        auto publishing = studio->approveStage();
        test::waitFor(std::move(publishing));
        QCOMPARE(f.host.toasts.last(), QStringLiteral("Published — exported to ") + target);
        QVERIFY(QFile::exists(f.env.root() + QStringLiteral("/export.srt")));
        QVERIFY(!QFile::exists(f.env.root() + QStringLiteral("/export.vtt")));
        // The artifact shows the suggested name, not export.mp4, the name that the save dialog
        // returned.
        QCOMPARE(studio->conversation().messages().last(),
                 (ChatMessage{ChatRole::agent, QStringLiteral("Published the final video."),
                              QStringLiteral("publish · my-video-q3-.mp4")}));
        QCOMPARE(studio->stage(), 6);

        // Copying a file onto itself could destroy the only kept copy, so besides the toast the
        // test checks that the render still exists.
        f.host.saveAnswer = studio->renders().first().path; // onto itself: refused
        test::waitFor(studio->exportFinal());
        QCOMPARE(f.host.toasts.last(), QStringLiteral("Could not export the file."));
        QVERIFY(QFile::exists(studio->renders().first().path));
        // The target's folder does not exist, so the copy cannot be written; the user gets the
        // same notice as for the refusal above.
        f.host.saveAnswer = f.env.root() + QStringLiteral("/no/such/folder/x.mp4");
        test::waitFor(studio->exportFinal());
        QCOMPARE(f.host.toasts.last(), QStringLiteral("Could not export the file."));

        // After a close, a finished render changes nothing.
        studio->openRender();
        // The callback is copied out before the studio is destroyed, because a dialog may outlive
        // it. Called afterwards, it must notice that its studio is gone and answer without a path
        // instead of touching it.
        auto onDone = f.host.renders.last().onDone;
        studio.reset();
        QVERIFY(!test::waitFor(onDone(RenderResult{rendered, 1, 1}, {})).path);
    }

    // Each render is kept beside the others, newest first, named by its time and shape; the
    // eleventh makes room by removing the oldest (with its captions), and says so.
    // The keep's copy runs on a worker: its source is a pipe whose far end the test opens only
    // once the GUI event loop has turned, so the copy is held until then. A copy on the GUI
    // thread would hold the loop itself, and the timer would fire only after the release.
    void aRenderIsKeptOffTheGuiThread() {
        Fixture f;
        auto studio = f.open(plan(), QStringLiteral("b"), 5);
        const QString rendered = f.env.root() + QStringLiteral("/render.mp4");
        // Opening a pipe for reading blocks until some process or thread opens it for writing.
        // That turns the copy's source into a gate the test controls, with no guess about how long
        // a copy takes.
        QCOMPARE(::mkfifo(QFile::encodeName(rendered).constData(), 0600), 0);
        std::promise<void> turned;
        std::atomic<bool> released = false;
        // The far end: opened (and closed at once, so the copy ends) once the loop has turned;
        // after 20 s without it, opened anyway so that a failing build ends.
        std::thread writer([&, future = turned.get_future()] {
            // Returns as soon as the timer below fulfils the promise; the 20 s only bound the wait
            // when the event loop is stuck.
            future.wait_for(std::chrono::seconds(20));
            // Set before the pipe is opened, because from the opening on the copy may run to its
            // end. A false value therefore proves that the copy is still held.
            released = true;
            const int end = ::open(QFile::encodeName(rendered).constData(), O_WRONLY);
            if (end >= 0)
                ::close(end);
        });

        studio->openRender();
        auto keeping = keep(f, RenderResult{rendered, 9.5, 5});
        // True only if keep() came back while the copy was still waiting. A copy made on this
        // thread would block inside keep() until the 20 s had passed, and released would already
        // be true.
        const bool heldAtReturn = !released && !keeping.isReady();
        bool heldWhileTurning = false;
        // A zero timer fires on the next turn of the event loop, which happens inside the waitFor
        // below. The flag is read before the promise is fulfilled; the other order would let the
        // writer release the copy first and spoil the reading.
        QTimer::singleShot(0, this, [&] {
            heldWhileTurning = !released;
            turned.set_value();
        });
        const auto kept = test::waitFor(std::move(keeping));
        // Joined before the checks, since a failing QVERIFY returns from the function, and
        // destroying a std::thread that is still joinable ends the whole program.
        writer.join();
        QVERIFY(heldAtReturn);
        QVERIFY(heldWhileTurning);
        QVERIFY(kept.path);
        // The writer closes without sending anything, so the copy is an empty file; what counts is
        // that it exists and is listed.
        QVERIFY(QFile::exists(*kept.path));
        QCOMPARE(studio->renders().size(), 1);
    }

    // Keeps eleven renders in turn, one more than the project holds. At edit a kept render does
    // not change the stage, so the loop can repeat the same steps.
    void everyRenderIsKept() {
        Fixture f;
        auto studio = f.open(plan(), QStringLiteral("b"), 4);
        // Under this runtime the chosen shape is the one in use, so each entry can be checked
        // against the shape picked in its round.
        studio->chooseRuntime(QStringLiteral("native"));
        const QString rendered = f.env.root() + QStringLiteral("/render.mp4");
        QFile file(rendered);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("video");
        file.close();
        QStringList formats;
        for (int i = 0; i < 11; ++i) {
            // Cycles through 16:9, 9:16 and 1:1. Prepending makes the expected list newest first,
            // like the stored one; the last round, i = 10, gives 10 % 3 = 1, so 9:16 ends up in
            // front.
            const QString format = RenderOptions::formats()[i % 3];
            formats.prepend(format);
            studio->openRender();
            f.host.renders.last().onChoices({format, RenderDialogController::Captions::files});
            // The clock counts in microseconds. The time is what tells apart the names of renders
            // with the same shape, such as those of rounds 0 and 3.
            f.clock.advance(1000); // a millisecond apart
            const auto kept = test::waitFor(keep(f, RenderResult{rendered, 9.5, 5}));
            QVERIFY(kept.path);
            // Rounds 0 to 9 fill the ten places silently; round 10 has to remove the oldest, and
            // only then is there a notice.
            QCOMPARE(kept.notice.isEmpty(), i < 10);
            if (i == 0)
                QVERIFY(QFile(CaptionWriter::pathBeside(*kept.path, QStringLiteral("srt")))
                            .open(QIODevice::WriteOnly));
            if (i == 2) {
                // A copy of the list after three rounds, newest first: 1:1 from round 2, 9:16 from
                // round 1, 16:9 from round 0.
                const QList<KeptRender> three = f.stored().renders;
                QCOMPARE(three.size(), 3);
                QCOMPARE((QStringList{three[0].format, three[1].format, three[2].format}),
                         (QStringList{"1:1", "9:16", "16:9"}));
                for (const KeptRender& render : three)
                    QVERIFY(QFile::exists(render.path));
            }
        }
        const QList<KeptRender> renders = f.stored().renders;
        QCOMPARE(renders.size(), 10);
        QCOMPARE(renders.first().format, formats.first());
        const QString folder = f.env.dataHome() + QStringLiteral("/renders/proj_1");
        // Eleven videos and one .srt were put here. The oldest video and its .srt were removed
        // together, which leaves ten videos and no caption file.
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 10); // the first and its captions gone
        QVERIFY(QDir(folder).entryList({QStringLiteral("*.srt")}).isEmpty());

        // Index 0 is the newest. Its file lies inside the project's folder, so deleting the entry
        // deletes the file too; the path comes from the list copied before the removal.
        studio->removeRender(0);
        QCOMPARE(f.stored().renders.size(), 9);
        QVERIFY(!QFile::exists(renders.first().path));
    }

    // An older version's project may list a render outside the project's folder (the shared
    // render folder, a user's file): deleting or evicting it drops the entry, never the file.
    void aRenderOutsideTheFolderIsNeverDeleted() {
        // The opposite of the removal in the test before: the entry goes, but its file lies
        // outside renders/proj_1 and has to stay.
        Fixture f;
        const QString outside = f.env.root() + QStringLiteral("/render.mp4");
        QFile file(outside);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("video");
        file.close();
        KeptRender old;
        old.path = outside;
        // The old entry is handed in at opening, as if loaded with the project, and never passes
        // through the keep step that would have made a copy.
        auto studio = f.open(plan(), QStringLiteral("b"), 4, false, {old});
        studio->removeRender(0);
        QVERIFY(studio->renders().isEmpty());
        QVERIFY(QFile::exists(outside));
    }

    // The conversation is the project's: stored with it, and shown when it is reopened after
    // an opening line that names its own brief, scene count and length (stored only once).
    void aReopenedProjectShowsItsOwnConversation() {
        Fixture f;
        auto studio = f.open(plan(), QStringLiteral("Why bees matter"));
        studio->conversation().addAgentLine(QStringLiteral("Made the hook shorter."));
        studio->dispose();
        // Taken by value after dispose, so it is the state a closed project leaves behind, and it
        // stays unchanged while the reopened studio writes to the store.
        const StudioProject stored = f.stored();
        QCOMPARE(stored.brief, QStringLiteral("Why bees matter"));
        QCOMPARE(stored.chat.first().content, QStringLiteral("Why bees matter"));
        QCOMPARE(stored.chat.last().content, QStringLiteral("Made the hook shorter."));

        // Builds the studio directly instead of through f.open, so that the stored chat and the
        // reopened flag can be passed in. The services are the fixture's own, shared with the
        // first studio, which has been disposed by then.
        const auto reopen = [&](const StudioProject& project) {
            Studio::Inputs inputs{f.agent,         f.tts,         f.render,       f.provider,
                                  f.saver,         f.media,       f.clock,        f.host,
                                  project.id,      project.name,  project.stage,  project.voice,
                                  project.runtime, project.brief, project.scenes, project.renders,
                                  QString()};
            inputs.chat = project.chat;
            inputs.reopened = true;
            return std::make_unique<Studio>(std::move(inputs));
        };
        auto again = reopen(stored);
        // The welcome line stands before the stored messages, so the history begins at index 1.
        // Its figures come from the plan: three scenes, the last ending at 12 s.
        const QList<ChatMessage> lines = again->conversation().messages();
        QCOMPARE(lines.first(),
                 (ChatMessage{ChatRole::agent,
                              QStringLiteral("Welcome back to “My Video: Q3!”. The brief: “Why "
                                             "bees matter” — 3 scenes · 12s."),
                              QStringLiteral("scene_plan · 3 scenes · 12s")}));
        QCOMPARE(lines.mid(1), stored.chat);
        again->dispose();
        QCOMPARE(f.stored().chat, stored.chat); // the opening line is not stored again
    }

    void aRenameIsKept() {
        Fixture f;
        auto studio = f.open(plan());
        // The blanks around the name are trimmed before it is used and stored.
        studio->rename(QStringLiteral("  Why bees matter "));
        QCOMPARE(studio->projectName(), QStringLiteral("Why bees matter"));
        QCOMPARE(f.stored().name, QStringLiteral("Why bees matter"));
        studio->rename(QStringLiteral("   ")); // a blank name changes nothing
        QCOMPARE(f.stored().name, QStringLiteral("Why bees matter"));
    }

    void aReopenedProjectKeepsItsRender() {
        Fixture f;
        auto studio = std::make_unique<Studio>(
            Studio::Inputs{f.agent,
                           f.tts,
                           f.render,
                           f.provider,
                           f.saver,
                           f.media,
                           f.clock,
                           f.host,
                           QStringLiteral("proj_9"),
                           QStringLiteral("Old"),
                           6,
                           QStringLiteral("Samantha"),
                           QStringLiteral("ffmpeg"),
                           std::nullopt,
                           plan(),
                           {KeptRender{QStringLiteral("/r/old.mp4"), "16:9", "files", "ffmpeg",
                                       12.5, 2048, "2024-05-01T10:00:00"}},
                           QString()});
        // Nothing is called between building the studio and this check, so opening alone must
        // write the render back. An entry lost on the way in would otherwise be missing from the
        // store from then on. The test creates no file at that path; the entry is kept as given.
        QCOMPARE(f.stored().renders.size(), 1);
        QCOMPARE(f.stored().renders.first().path, QStringLiteral("/r/old.mp4"));
        QCOMPARE(f.stored().renders.first().seconds, 12.5);
    }

    void revisions() {
        Fixture f;
        auto studio = f.open(plan());
        // Without a preset answer the host reports a cancelled question. Neither this nor a blank
        // wish may reach the agent, which the empty request list proves.
        test::waitFor(studio->revise()); // cancelled
        f.host.revisionAnswer = QStringLiteral("   ");
        test::waitFor(studio->revise()); // blank
        QVERIFY(f.server.requests().isEmpty() && !studio->revising());

        f.host.revisionAnswer = QStringLiteral("make it punchier");
        // The answer is held back for 100 ms, so there is a time in which revising() is true and
        // the selection can change under the running request.
        f.server.answer(
            "/api/chat",
            CannedAnswer{
                200,
                {},
                test::ollamaChatAnswer(QStringLiteral(R"({"headline": "Bees feed us"})")).body,
                100ms});
        // No scene was selected before this, yet the answer lands in index 1: the studio opens
        // with "b" selected, and revise() holds on to the scene it was asked about.
        auto pending = studio->revise();
        QTRY_VERIFY(studio->revising());
        studio->selectScene(0); // the answer still goes to "b"
        test::waitFor(std::move(pending));
        QVERIFY(!studio->revising());
        QCOMPARE(studio->scenes()[1].headline, QStringLiteral("Bees feed us"));
        QCOMPARE(studio->scenes()[0].headline, QStringLiteral("Ocean"));
        QCOMPARE(studio->conversation().messages().last().content,
                 QStringLiteral("Revised \"Title b\": Bees feed us"));
        // A revision is one undoable step, so a single undo brings back "Bees".
        studio->undoEdit();
        QCOMPARE(studio->scenes()[1].headline, QStringLiteral("Bees"));

        // The host still answers "make it punchier", so this call does reach the server and fails
        // there.
        f.server.answer("/api/chat", TestHttpServer::json(500, "{}"));
        test::waitFor(studio->revise());
        QCOMPARE(f.host.toasts.last(),
                 QStringLiteral("Could not revise — is the agent (Ollama) running?"));

        // The scene asked about is deleted before the answer comes: dropped.
        f.server.answer(
            "/api/chat",
            CannedAnswer{200,
                         {},
                         test::ollamaChatAnswer(QStringLiteral(R"({"headline": "Late"})")).body,
                         100ms});
        // Neither revise() nor deleteScene() takes an index; both act on the selected scene.
        // Selecting "c" first makes the scene that is asked about the same one that is deleted
        // while the answer is on its way.
        studio->selectScene(2);
        auto late = studio->revise();
        QTRY_VERIFY(studio->revising());
        studio->deleteScene();
        test::waitFor(std::move(late));
        QCOMPARE(f.host.toasts.last(),
                 QStringLiteral("Could not revise — is the agent (Ollama) running?"));
        // Checks all remaining scenes, since a late answer applied by position could end up in a
        // neighbour.
        for (const Scene& s : studio->scenes())
            QVERIFY(s.headline != QStringLiteral("Late"));
    }

    // Closing the studio while the agent is still working: the answer must change no scene, write
    // nothing and tell nothing.
    void disposedWhileWaiting() {
        Fixture f;
        f.host.revisionAnswer = QStringLiteral("shorter");
        f.server.answer(
            "/api/chat",
            CannedAnswer{200,
                         {},
                         test::ollamaChatAnswer(QStringLiteral(R"({"headline": "Gone"})")).body,
                         150ms});
        auto studio = f.open(plan());
        auto pending = studio->revise();
        // Makes sure that the request is really under way before dispose. Otherwise the test might
        // only cover a studio closed before it had asked.
        QVERIFY(f.server.waitForRequests(1));
        studio->dispose();
        // Counted after dispose, so a save made by the closing itself is not held against the late
        // answer. The studio is disposed but not destroyed, so its scenes can still be read below.
        const int writes = f.writes();
        test::waitFor(std::move(pending));
        QCOMPARE(f.writes(), writes);
        for (const Scene& s : studio->scenes())
            QVERIFY(s.headline != QStringLiteral("Gone"));
        QVERIFY(f.host.toasts.isEmpty());
    }

    void narration() {
        Fixture f;
        auto studio = f.open(plan());
        // The spoken text is the headline when there is one: "Ocean" here. Scene "c" further down
        // has none and falls back to its title.
        studio->selectScene(0);
        test::waitFor(studio->generateNarration());
        QCOMPARE(f.host.toasts.last(),
                 QStringLiteral("Narration ready · Samantha · 3.2 s · 50 KB"));
        const auto& speak = f.runner.runs[f.runner.runs.size() - 2]; // then ffprobe measured it
        QCOMPARE(speak.program, QStringLiteral("espeak-ng"));
        // The text reaches espeak-ng through a file, whose path is the argument right after "-f".
        QFile text(speak.arguments[speak.arguments.indexOf(QStringLiteral("-f")) + 1]);
        QVERIFY(text.open(QIODevice::ReadOnly));
        QCOMPARE(text.readAll(), QByteArray("Ocean"));
        QCOMPARE(f.runner.spawns.size(), 1); // played
        QVERIFY(!studio->narrating());
        // With no player to start, the notice names the package that brings one.
        f.runner.spawnStarts = false;
        // The narration itself succeeds again; only starting the player fails, and that notice
        // must be the last one, after any about the finished file.
        test::waitFor(studio->generateNarration());
        QCOMPARE(f.host.toasts.last(),
                 QStringLiteral("No audio player: install the ffmpeg package (its ffplay plays "
                                "the narration)"));
        f.runner.spawnStarts = true;

        studio->selectScene(2); // no headline, no subtitle: the title is spoken
        test::waitFor(studio->generateNarration());
        const auto& titled = f.runner.runs[f.runner.runs.size() - 2];
        QFile titleText(titled.arguments[titled.arguments.indexOf(QStringLiteral("-f")) + 1]);
        QVERIFY(titleText.open(QIODevice::ReadOnly));
        QCOMPARE(titleText.readAll(), QByteArray("Title c"));

        // Replaces the runner's answer for every command, whatever the program, with exit code 1
        // and an error text.
        f.runner.answer = [](const test::FakeCommandRunner::Call&) {
            return CommandResult{1, {}, QStringLiteral("no voice")};
        };
        test::waitFor(studio->generateNarration());
        QCOMPARE(f.host.toasts.last(), QStringLiteral("Voice provider offline — starting it…"));
        QCOMPARE(f.provider.mediaPhase(), MediaPhase::down); // probed again
        QVERIFY(!studio->narrating());
    }

    void aSceneInAnotherLanguageIsToldOnce() {
        Fixture f;
        // Copied before the runner's answer is replaced. The new function answers only the voice
        // listing itself and passes every other command, speaking and measuring included, on to
        // this one.
        const auto speakAndList = f.runner.answer;
        f.runner.answer = [speakAndList](const test::FakeCommandRunner::Call& call) {
            if (call.arguments == QStringList{QStringLiteral("--voices")})
                return CommandResult{
                    0,
                    QStringLiteral("Pty Language Age/Gender VoiceName File Other Languages\n"
                                   " 2  en-us  --/M  English_(America)  gmw/en-US  (en 3)\n"
                                   " 5  ja     --/M  Japanese           jpx/ja\n"
                                   " 5  ar     --/M  Arabic             sem/ar\n"),
                    {}};
            return speakAndList(call);
        };
        QList<Scene> scenes = plan();
        // Scenes 0 and 1 are Japanese, while "c" has just its English title. That gives two scenes
        // for the "told once" rule and one that the chosen voice can speak.
        scenes[0].headline = QStringLiteral("ミツバチは たべものを まもります");
        scenes[1].headline = QStringLiteral("はなと ミツバチ");
        auto studio = f.open(scenes);
        // The listing writes this name as English_(America); it is chosen and shown with a space
        // in place of the underscore.
        studio->chooseVoice(QStringLiteral("English (America)"));
        studio->selectScene(0);
        test::waitFor(studio->generateNarration());
        QCOMPARE(f.host.toasts.last(),
                 QStringLiteral("Japanese scenes are narrated by the voice \"Japanese\": the "
                                "chosen voice, English (America), speaks English"));
        const auto& speak = f.runner.runs[f.runner.runs.size() - 2];
        // Checks the command as well as the notice: the replacement voice must really be the one
        // passed to espeak-ng.
        QCOMPARE(speak.arguments.mid(0, 2), (QStringList{"-v", "Japanese"}));

        // Once: the next Japanese scene gets the usual notice, naming the voice that spoke.
        studio->selectScene(1);
        test::waitFor(studio->generateNarration());
        QCOMPARE(f.host.toasts.last(),
                 QStringLiteral("Narration ready · Japanese · 3.2 s · 50 KB"));
        // The chosen voice still speaks its own language.
        studio->selectScene(2);
        test::waitFor(studio->generateNarration());
        QVERIFY(f.host.toasts.last().startsWith(
            QStringLiteral("Narration ready · English (America) · ")));

        // A render's narration (it goes through the render client's voice settings) is told at
        // once, and only for a language not told yet.
        const qsizetype before = f.host.toasts.size();
        // The render client has voice settings of its own, but the languages already told are
        // shared with the studio. So Arabic, which is new, adds one toast, and Japanese, told
        // earlier by the studio, adds none and leaves the count at before + 1.
        VoiceSettings& rendering = f.render.voiceSettings();
        test::waitFor(rendering.synthesize(QStringLiteral("النحل يطعم العالم"),
                                           f.tts.workDir() + QStringLiteral("/render_ar"),
                                           QStringLiteral("English (America)")));
        QCOMPARE(f.host.toasts.size(), before + 1);
        QVERIFY(f.host.toasts.last().startsWith(QStringLiteral("Arabic scenes are narrated by")));
        test::waitFor(rendering.synthesize(QStringLiteral("ミツバチ"),
                                           f.tts.workDir() + QStringLiteral("/render_ja"),
                                           QStringLiteral("English (America)")));
        QCOMPARE(f.host.toasts.size(), before + 1);
    }

    void images() {
        Fixture f;
        QList<Scene> scenes = plan();
        // Scene "b" now has both a headline and a search text of its own, which shows which of
        // them wins.
        scenes[1].imageQuery = QStringLiteral("honey bee macro");
        auto studio = f.open(scenes);
        test::waitFor(studio->fetchImages());
        QCOMPARE(f.host.toasts.last(), QStringLiteral("Pick an image source in Settings first."));

        f.media.setSource(QStringLiteral("pexels"));
        f.media.setKey(QStringLiteral("pexels"), QStringLiteral("k"));
        // A valid answer without photos, as opposed to a failing server; it still gets a notice
        // that points to the settings.
        f.server.answer("/v1/search", TestHttpServer::json(200, R"({"photos": []})"));
        test::waitFor(studio->fetchImages());
        QCOMPARE(f.host.toasts.last(),
                 QStringLiteral("No images found — check the source/key in Settings."));

        f.server.answer(
            "/v1/search",
            TestHttpServer::json(
                200, "{\"photos\": [{\"src\": {\"large2x\": \"https://p.example/L\"}}]}"));
        test::waitFor(studio->fetchImages());
        QCOMPARE(f.host.toasts.last(), QStringLiteral("Added images to 3 scenes"));
        // The image searches alone: the agent's probe may reach the same server meanwhile.
        QStringList queries;
        // section(…, 1) keeps everything after "query=", so the comparison below would also fail
        // if another parameter followed the search text.
        for (const auto& request : f.server.requests()) {
            if (request.path().startsWith("/v1/search"))
                queries << QString::fromUtf8(request.target).section(QStringLiteral("query="), 1);
        }
        // Only the last three count, because the empty answer before had already caused searches.
        // They show the order of preference: the scene's own search text before the headline
        // ("honey bee macro", not "Bees"), and the title when both are missing.
        QCOMPARE(queries.mid(queries.size() - 3),
                 (QStringList{"Ocean", "honey+bee+macro", "Title+c"}));
        // The text that found the photo is stored with it, even where the scene had none before:
        // "Ocean" came from the headline.
        QCOMPARE(studio->scenes()[0].imageUrl, QStringLiteral("https://p.example/L"));
        QCOMPARE(studio->scenes()[0].imageQuery, QStringLiteral("Ocean"));
        QCOMPARE(f.stored().scenes[2].imageUrl, QStringLiteral("https://p.example/L"));
        QVERIFY(!studio->canUndo()); // not recorded

        // A plan with one scene checks the singular wording. The source, key and canned answer
        // belong to the fixture, so the new studio uses them without further setup.
        auto one = f.open({Fixture::scene("x", 0, 4, QStringLiteral("Sea"))});
        test::waitFor(one->fetchImages());
        QCOMPARE(f.host.toasts.last(), QStringLiteral("Added images to 1 scene"));
    }

    // The selected scene's photo: a file, the image source's find, none; each one undoable step.
    void aScenesPhoto() {
        Fixture f;
        auto studio = f.open(plan());
        studio->selectScene(1);
        f.host.imageAnswer = std::nullopt; // cancelled
        studio->choosePhoto();
        // The undo list doubles as a record of what changed: neither the cancelled dialog here nor
        // the empty search below may add a step.
        QVERIFY(!studio->canUndo());

        test::waitFor(studio->searchPhoto());
        QCOMPARE(f.host.toasts.last(), QStringLiteral("Pick an image source in Settings first."));
        QVERIFY(!studio->searchingPhoto());

        f.media.setSource(QStringLiteral("pexels"));
        f.media.setKey(QStringLiteral("pexels"), QStringLiteral("k"));
        f.server.answer("/v1/search", TestHttpServer::json(200, R"({"photos": []})"));
        test::waitFor(studio->searchPhoto());
        QCOMPARE(f.host.toasts.last(),
                 QStringLiteral("No photo found for “Bees” — check the source/key in Settings."));
        QVERIFY(!studio->canUndo());

        f.server.answer(
            "/v1/search",
            TestHttpServer::json(
                200, "{\"photos\": [{\"src\": {\"large2x\": \"https://p.example/B\"}}]}"));
        // Searched for the selected scene, written into it even when another is selected by then.
        auto searching = studio->searchPhoto();
        // Already true on return, because the coroutine runs until its first wait before handing
        // control back. A caller can therefore show the search as busy at once.
        QVERIFY(studio->searchingPhoto());
        studio->selectScene(0);
        test::waitFor(std::move(searching));
        QVERIFY(!studio->searchingPhoto());
        QCOMPARE(QString::fromUtf8(f.server.requests().last().target).section("query=", 1),
                 QStringLiteral("Bees"));
        QCOMPARE(studio->scenes()[1].imageUrl, QStringLiteral("https://p.example/B"));
        QCOMPARE(studio->scenes()[1].imageQuery, QStringLiteral("Bees"));
        QVERIFY(!studio->scenes()[0].hasImage());
        QCOMPARE(f.stored().scenes[1].imageUrl, QStringLiteral("https://p.example/B"));

        studio->selectScene(1);
        // The path is tidied before it is stored: "/pictures/../hive.jpg" becomes "/hive.jpg".
        f.host.imageAnswer = f.env.root() + QStringLiteral("/pictures/../hive.jpg");
        studio->choosePhoto(); // replaces the find
        QCOMPARE(studio->scene().imageUrl, f.env.root() + QStringLiteral("/hive.jpg"));
        // A chosen file was not found by a search, so the search text of the photo it replaces
        // must be cleared with it.
        QCOMPARE(studio->scene().imageQuery, QString());
        studio->removePhoto();
        QVERIFY(!studio->scene().hasImage());
        QCOMPARE(f.stored().scenes[1].imageUrl, QString());

        // Three steps were recorded: the find, the file and the removal. Undoing them in turn
        // gives the file, then the find, then no photo, after which nothing is left to undo;
        // changing the selection was not recorded.
        studio->undoEdit();
        QCOMPARE(studio->scene().imageUrl, f.env.root() + QStringLiteral("/hive.jpg"));
        studio->undoEdit();
        QCOMPARE(studio->scene().imageUrl, QStringLiteral("https://p.example/B"));
        studio->undoEdit();
        QVERIFY(!studio->scenes()[1].hasImage());
        QVERIFY(!studio->canUndo());
        studio->redoEdit();
        QCOMPARE(studio->scenes()[1].imageUrl, QStringLiteral("https://p.example/B"));
    }

    // The selected scene's video: the image source's find downloaded into the video cache, a
    // file, none; each one undoable step. A refused download changes nothing and says why.
    void aScenesVideo() {
        Fixture f;
        auto studio = f.open(plan());
        studio->selectScene(1);
        f.media.setSource(QStringLiteral("pexels"));
        f.media.setKey(QStringLiteral("pexels"), QStringLiteral("k"));
        // The length is given because the data begins with zero bytes, at which a plain C string
        // would end: 4 bytes plus the 8 of "ftypisom" make 12. The literal is split because the
        // "f" would otherwise be read as one more digit of the hex escape. With "bees" the clip
        // has 16 bytes.
        const QByteArray clip = QByteArray("\x00\x00\x00\x18"
                                           "ftypisom",
                                           12) +
                                "bees";
        f.server.answer("/files/bees.mp4", CannedAnswer{200, {}, clip, {}});
        // The search answer points back to the same local server, so the download that follows
        // also gets a canned answer.
        f.server.answer(
            "/videos/search",
            TestHttpServer::json(
                200, test::videoSearchAnswer({{f.server.url("/files/bees.mp4"), 1920, 1080}})));
        // Searched for the selected scene, written into it even when another is selected by then.
        auto searching = studio->searchVideo();
        QVERIFY(studio->searchingVideo());
        studio->selectScene(0);
        test::waitFor(std::move(searching));
        QVERIFY(!studio->searchingVideo());
        // Unlike a photo, which keeps its web address, a found video is stored as the path of the
        // downloaded file. Reading that file back shows that the zero bytes survived too.
        const QString found = studio->scenes()[1].videoUrl;
        QVERIFY(found.startsWith(f.env.cacheHome() + QLatin1Char('/')));
        QFile file(found);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), clip);
        QCOMPARE(studio->scenes()[0].videoUrl, QString());
        QCOMPARE(f.stored().scenes[1].videoUrl, found);

        f.server.answer(
            "/videos/search",
            TestHttpServer::json(
                200, test::videoSearchAnswer({{f.server.url("/files/big.mp4"), 1920, 1080}})));
        // The body is still the 16-byte clip. The last field is 209715201, one byte above 200 MB
        // (209715200), so the refusal can only come from that figure and not from the data
        // received.
        f.server.answer("/files/big.mp4",
                        CannedAnswer{200, {}, clip, {}, {}, 200LL * 1024 * 1024 + 1});
        studio->selectScene(1);
        test::waitFor(studio->searchVideo());
        QCOMPARE(f.host.toasts.last(),
                 QStringLiteral("The video for “Bees” could not be downloaded: the video is "
                                "larger than 200 MB."));
        // The refused download leaves the earlier video in place and, as the undo count at the end
        // shows, records no step.
        QCOMPARE(studio->scene().videoUrl, found);

        f.host.videoAnswer = f.env.root() + QStringLiteral("/films/../hive.mp4");
        studio->chooseVideo(); // replaces the find
        QCOMPARE(studio->scene().videoUrl, f.env.root() + QStringLiteral("/hive.mp4"));
        studio->removeVideo();
        QCOMPARE(studio->scene().videoUrl, QString());

        // The same three steps as for the photo: find, file, removal. A fourth one, from the
        // refused download, would leave canUndo() true at the end.
        studio->undoEdit();
        QCOMPARE(studio->scene().videoUrl, f.env.root() + QStringLiteral("/hive.mp4"));
        studio->undoEdit();
        QCOMPARE(studio->scene().videoUrl, found);
        studio->undoEdit();
        QCOMPARE(studio->scenes()[1].videoUrl, QString());
        QVERIFY(!studio->canUndo());
    }

    void safeNames() {
        // Each case shows one rule: blanks become hyphens; ": " shrinks to a single hyphen while a
        // closing "!" leaves one; and "é" is not kept as a letter, so together with the blank
        // after it "Café Talk" gives "caf-talk".
        const QList<std::pair<QString, QString>> cases{
            {"The World in Numbers", "the-world-in-numbers.mp4"},
            {"Q3 results: 2024!", "q3-results-2024-.mp4"},
            {"Café Talk", "caf-talk.mp4"}};
        for (const auto& [name, file] : cases)
            QCOMPARE(safeName(name), file);
    }
};

// Runs the slots with an event loop, which timers and coroutines need, but without a display,
// since the fixture's host stands in for the dialogs. The .moc file is included because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestStudioActions)
#include "tst_studio_actions.moc"
