#include "agent/conversation_controller.h"
#include "core/studio/studio_fixture.h"
#include "models/sample_plan.h"
#include "render/safe_name.h"
#include "support/ollama_fixtures.h"
#include "support/wait_for.h"

#include <QFile>
#include <QTest>

using namespace corvena;
using namespace std::chrono_literals;
using Fixture = corvena::test::StudioFixture;
using corvena::test::CannedAnswer;
using corvena::test::TestHttpServer;

class TestStudioActions : public QObject {
    Q_OBJECT

private:
    static QList<Scene> plan() {
        return {Fixture::scene("a", 0, 4, QStringLiteral("Ocean")),
                Fixture::scene("b", 4, 8, QStringLiteral("Bees")), Fixture::scene("c", 8, 12)};
    }

private Q_SLOTS:
    void aFailedPlanIsToldAtOpening() {
        Fixture f;
        auto studio = f.open(samplePlan(), QStringLiteral("how bees talk"), 2, true);
        QCOMPARE(f.host.toasts, QStringList{QStringLiteral(
                                    "The agent could not plan this brief — showing the sample "
                                    "plan. Is Ollama running?")});
        const auto& opening = studio->conversation().messages();
        QCOMPARE(opening.first().content, QStringLiteral("how bees talk"));
        QVERIFY(!opening[1].content.contains(QStringLiteral("Locked the brief")));

        Fixture planned;
        planned.open(samplePlan(), QStringLiteral("how bees talk"));
        QVERIFY(planned.host.toasts.isEmpty());
    }

    void approvals() {
        Fixture f;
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
        QTRY_COMPARE(studio->conversation().messages().last().content,
                     QStringLiteral("I will gather photos and voice."));
        QCOMPARE(studio->conversation().messages().last().artifact,
                 QStringLiteral("assets · ready for review"));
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
        QTRY_COMPARE(studio->conversation().messages().last().artifact,
                     QStringLiteral("compose · ready for review"));

        test::waitFor(studio->approveStage()); // opens the render dialog, stage unchanged
        QCOMPARE(f.host.renders.size(), 1);
        QCOMPARE(studio->stage(), 5);
        QCOMPARE(f.host.renders[0].projectName, QStringLiteral("My Video: Q3!"));
        QCOMPARE(f.host.renders[0].scenes.size(), size_t(3));
    }

    void aRenderThatCannotBeKeptSaysSo() {
        Fixture f;
        // A file where the renders folder should be: no copy can be made there.
        QVERIFY(QDir().mkpath(f.env.dataHome()));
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
        const QString answered = f.host.renders.last().onDone(RenderResult{rendered, 9.5, 5});
        QCOMPARE(answered, rendered); // the dialog still shows this render
        QVERIFY(f.host.toasts.last().startsWith(
            QStringLiteral("Could not keep the render with the project: ")));
        QVERIFY(!studio->renderPath()); // never the shared folder's file
        QVERIFY(!f.stored().renderPath);
        QCOMPARE(studio->stage(), 5);
    }

    void renderDoneAndExport() {
        Fixture f;
        auto studio = f.open(plan(), QStringLiteral("b"), 4);
        studio->exportFinal();
        QCOMPARE(f.host.toasts.last(), QStringLiteral("Render the video first (compose stage)."));

        const QString rendered = f.env.root() + QStringLiteral("/render.mp4");
        QFile file(rendered);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("video");
        file.close();
        studio->openRender(); // from the top bar at "edit": the stage stays
        const QString answered = f.host.renders.last().onDone(RenderResult{rendered, 9.5, 5});
        QCOMPARE(studio->stage(), 4);
        const QString kept = f.env.dataHome() + QStringLiteral("/renders/proj_1.mp4");
        QCOMPARE(f.stored().renderPath, kept); // the project's own copy
        QCOMPARE(answered, kept);              // which the dialog then offers
        QCOMPARE(f.stored().renderBytes, 5);
        QVERIFY(QFile::exists(kept));

        // The dialog's choices are the project's: stored, and offered again next time. Only the
        // native runtime previews another shape than 16:9.
        using Captions = RenderDialogController::Captions;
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
        studio->openRender();
        f.host.renders.last().onDone(RenderResult{rendered, 9.5, 5});
        QCOMPARE(studio->stageName(), QStringLiteral("publish"));
        QCOMPARE(studio->approvalCaption(), QStringLiteral("Export video"));

        const auto lines = studio->conversation().messages().size();
        test::waitFor(studio->approveStage()); // cancelled save dialog
        QCOMPARE(f.host.suggestedNames.last(), QStringLiteral("my-video-q3-.mp4"));
        QCOMPARE(studio->conversation().messages().size(), lines);

        // The kept render's caption files travel with the export.
        QFile srt(f.env.dataHome() + QStringLiteral("/renders/proj_1.srt"));
        QVERIFY(srt.open(QIODevice::WriteOnly));
        srt.write("1\n00:00:00,000 --> 00:00:01,000\nBees\n");
        srt.close();
        const QString target = f.env.root() + QStringLiteral("/export.mp4");
        f.host.saveAnswer = target;
        test::waitFor(studio->approveStage());
        QCOMPARE(f.host.toasts.last(), QStringLiteral("Published — exported to ") + target);
        QVERIFY(QFile::exists(f.env.root() + QStringLiteral("/export.srt")));
        QVERIFY(!QFile::exists(f.env.root() + QStringLiteral("/export.vtt")));
        QCOMPARE(studio->conversation().messages().last(),
                 (ChatMessage{ChatRole::agent, QStringLiteral("Published the final video."),
                              QStringLiteral("publish · my-video-q3-.mp4")}));
        QCOMPARE(studio->stage(), 6);

        f.host.saveAnswer = kept; // onto itself: refused
        studio->exportFinal();
        QCOMPARE(f.host.toasts.last(), QStringLiteral("Could not export the file."));
        QVERIFY(QFile::exists(kept));
        f.host.saveAnswer = f.env.root() + QStringLiteral("/no/such/folder/x.mp4");
        studio->exportFinal();
        QCOMPARE(f.host.toasts.last(), QStringLiteral("Could not export the file."));

        // After a close, a finished render changes nothing.
        studio->openRender();
        auto onDone = f.host.renders.last().onDone;
        studio.reset();
        onDone(RenderResult{rendered, 1, 1});
    }

    void aReopenedProjectKeepsItsRender() {
        Fixture f;
        auto studio = std::make_unique<Studio>(
            Studio::Inputs{f.agent, f.tts, f.render, f.provider, f.saver, f.media, f.clock, f.host,
                           QStringLiteral("proj_9"), QStringLiteral("Old"), 6,
                           QStringLiteral("Samantha"), QStringLiteral("ffmpeg"), std::nullopt,
                           plan(), QStringLiteral("/r/old.mp4"), 12.5, 2048, QString()});
        QCOMPARE(f.stored().renderPath, QStringLiteral("/r/old.mp4"));
        QCOMPARE(f.stored().renderSeconds, 12.5);
    }

    void revisions() {
        Fixture f;
        auto studio = f.open(plan());
        test::waitFor(studio->revise()); // cancelled
        f.host.revisionAnswer = QStringLiteral("   ");
        test::waitFor(studio->revise()); // blank
        QVERIFY(f.server.requests().isEmpty() && !studio->revising());

        f.host.revisionAnswer = QStringLiteral("make it punchier");
        f.server.answer(
            "/api/chat",
            CannedAnswer{
                200,
                {},
                test::ollamaChatAnswer(QStringLiteral(R"({"headline": "Bees feed us"})")).body,
                100ms});
        auto pending = studio->revise();
        QTRY_VERIFY(studio->revising());
        studio->selectScene(0); // the answer still goes to "b"
        test::waitFor(std::move(pending));
        QVERIFY(!studio->revising());
        QCOMPARE(studio->scenes()[1].headline, QStringLiteral("Bees feed us"));
        QCOMPARE(studio->scenes()[0].headline, QStringLiteral("Ocean"));
        QCOMPARE(studio->conversation().messages().last().content,
                 QStringLiteral("Revised \"Title b\": Bees feed us"));
        studio->undoEdit();
        QCOMPARE(studio->scenes()[1].headline, QStringLiteral("Bees"));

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
        studio->selectScene(2);
        auto late = studio->revise();
        QTRY_VERIFY(studio->revising());
        studio->deleteScene();
        test::waitFor(std::move(late));
        QCOMPARE(f.host.toasts.last(),
                 QStringLiteral("Could not revise — is the agent (Ollama) running?"));
        for (const Scene& s : studio->scenes())
            QVERIFY(s.headline != QStringLiteral("Late"));
    }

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
        QVERIFY(f.server.waitForRequests(1));
        studio->dispose();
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
        studio->selectScene(0);
        test::waitFor(studio->generateNarration());
        QCOMPARE(f.host.toasts.last(),
                 QStringLiteral("Narration ready · Samantha · 3.2 s · 50 KB"));
        const auto& speak = f.runner.runs[f.runner.runs.size() - 2]; // then ffprobe measured it
        QCOMPARE(speak.program, QStringLiteral("espeak-ng"));
        QFile text(speak.arguments[speak.arguments.indexOf(QStringLiteral("-f")) + 1]);
        QVERIFY(text.open(QIODevice::ReadOnly));
        QCOMPARE(text.readAll(), QByteArray("Ocean"));
        QCOMPARE(f.runner.spawns.size(), 1); // played
        QVERIFY(!studio->narrating());
        // With no player to start, the notice names the package that brings one.
        f.runner.spawnStarts = false;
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
        scenes[0].headline = QStringLiteral("ミツバチは たべものを まもります");
        scenes[1].headline = QStringLiteral("はなと ミツバチ");
        auto studio = f.open(scenes);
        studio->chooseVoice(QStringLiteral("English (America)"));
        studio->selectScene(0);
        test::waitFor(studio->generateNarration());
        QCOMPARE(f.host.toasts.last(),
                 QStringLiteral("Japanese scenes are narrated by the voice \"Japanese\": the "
                                "chosen voice, English (America), speaks English"));
        const auto& speak = f.runner.runs[f.runner.runs.size() - 2];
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
        scenes[1].imageQuery = QStringLiteral("honey bee macro");
        auto studio = f.open(scenes);
        test::waitFor(studio->fetchImages());
        QCOMPARE(f.host.toasts.last(), QStringLiteral("Pick an image source in Settings first."));

        f.media.setSource(QStringLiteral("pexels"));
        f.media.setKey(QStringLiteral("pexels"), QStringLiteral("k"));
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
        QStringList queries;
        for (const auto& request : f.server.requests().mid(f.server.requests().size() - 3))
            queries << QString::fromUtf8(request.target).section(QStringLiteral("query="), 1);
        QCOMPARE(queries, (QStringList{"Ocean", "honey+bee+macro", "Title+c"}));
        QCOMPARE(studio->scenes()[0].imageUrl, QStringLiteral("https://p.example/L"));
        QCOMPARE(studio->scenes()[0].imageQuery, QStringLiteral("Ocean"));
        QCOMPARE(f.stored().scenes[2].imageUrl, QStringLiteral("https://p.example/L"));
        QVERIFY(!studio->canUndo()); // not recorded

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
        f.host.imageAnswer = f.env.root() + QStringLiteral("/pictures/../hive.jpg");
        studio->choosePhoto(); // replaces the find
        QCOMPARE(studio->scene().imageUrl, f.env.root() + QStringLiteral("/hive.jpg"));
        QCOMPARE(studio->scene().imageQuery, QString());
        studio->removePhoto();
        QVERIFY(!studio->scene().hasImage());
        QCOMPARE(f.stored().scenes[1].imageUrl, QString());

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

    void safeNames() {
        const QList<std::pair<QString, QString>> cases{
            {"The World in Numbers", "the-world-in-numbers.mp4"},
            {"Q3 results: 2024!", "q3-results-2024-.mp4"},
            {"Café Talk", "caf-talk.mp4"}};
        for (const auto& [name, file] : cases)
            QCOMPARE(safeName(name), file);
    }
};

QTEST_GUILESS_MAIN(TestStudioActions)
#include "tst_studio_actions.moc"
