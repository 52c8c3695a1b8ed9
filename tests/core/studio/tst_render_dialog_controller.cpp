/*
 * Drives the render dialog's controller through its phases: options, rendering, then done,
 * cancelled, not kept or error. The controller, render client and provider manager are real, while
 * a fake runner plays the command-line tools and writes the files they would leave. A finished
 * render goes to a keeper, which notes it in m_done and says where the video was kept or why it
 * was not. Files opened, copies saved and names suggested are recorded by small fakes. init()
 * rebuilds all of this before each test, and tests steer it by setting the members before they
 * render.
 */
#include "agent/agent_service.h"
#include "platform/desktop.h"
#include "platform/file_dialogs.h"
#include "platform/ini_preferences.h"
#include "platform/secret_box.h"
#include "render/render_job.h"
#include "render/renderer.h"
#include "render/safe_name.h"
#include "studio/render_dialog_controller.h"
#include "support/fake_command_runner.h"
#include "support/isolated_stores.h"
#include "support/wait_for.h"
#include "tools/provider_manager.h"
#include "voice/tts_client.h"
#include "voice/voice_settings.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace corvena;
using Phase = RenderDialogController::Phase;

namespace {

// Paths and addresses land in the same opened list, in call order.
class FakeDesktop final : public Desktop {
public:
    QStringList opened, revealed;
    void open(const QString& path) override { opened << path; }
    QCoro::Task<bool> openUrl(QString url) override {
        opened << url;
        co_return true;
    }
    QCoro::Task<void> reveal(QString path) override {
        revealed << path;
        co_return;
    }
};

// A renderer that goes on without a photo, as the native one does.
// Keeps the video as the studio does: at keepAt when given, or fails with failure when given;
// otherwise it stays in the render folder.
QCoro::Task<RenderDialogController::Kept> keepAs(QString keepAt, QString failure, RenderResult r) {
    // The failure is looked at first, so it wins even when keepAt is given too.
    if (!failure.isEmpty())
        co_return RenderDialogController::Kept{std::nullopt, failure, {}};
    // QFile::copy does not overwrite, so a keepAt that already exists also ends here, with the
    // video left in the render folder. The copy leaves the original in place, so both files exist
    // after a successful keep.
    if (keepAt.isEmpty() || !QFile::copy(r.path, keepAt))
        co_return RenderDialogController::Kept{r.path, {}, {}};
    co_return RenderDialogController::Kept{keepAt, {}, {}};
}

// For tests that are not about keeping: the video stays where the render wrote it, and the
// progress callback goes unused.
RenderDialogController::Keeper keptInPlace() {
    return [](RenderResult r, std::function<void(int)>) { return keepAs({}, {}, std::move(r)); };
}

// Succeeds with a warning, which lets a test tell "done with warnings" from a failure. It paints
// formats, so the dialog accepts caption and motion choices that it refuses for plain FFmpeg.
class PhotoLessRenderer final : public Renderer {
public:
    QString runtime() const override { return QStringLiteral("native"); }
    bool paintsFormats() const override { return true; }
    QCoro::Task<bool> available() override { co_return true; }
    RenderOptions asked; // the options of the last render
    QCoro::Task<RenderResult> render(RenderJob& job) override {
        // Copied out so that a test can read the options after the render is over.
        asked = job.options();
        job.warn(QStringLiteral("scene 2: the photo /gone.jpg could not be used: there is no "
                                "such file"));
        QFile out(job.output());
        if (out.open(QIODevice::WriteOnly))
            out.write(QByteArray(2048, 'x'));
        // Closing flushes the bytes, so the file has its full 2048 bytes before the result names
        // it.
        out.close();
        co_return RenderResult{job.output(), 4.5, 2048};
    }
};

// An unset answer stands for a dialog the user cancelled. The name is recorded either way, so a
// test can tell "asked and cancelled" from "not asked".
class FakeFileDialogs final : public FileDialogs {
public:
    std::optional<QString> answer;
    QStringList suggested;
    std::optional<QString> saveFile(const QString& name) override {
        suggested << name;
        return answer;
    }
};

} // namespace

// The services are held by pointer so that init() can build them afresh and cleanup() can choose
// the order in which they go. The runner is a plain member that keeps its place, as the services
// refer to it.
class TestRenderDialogController : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::IsolatedStores> m_stores;
    test::FakeCommandRunner m_runner;
    std::unique_ptr<VoiceSettings> m_voice;
    std::unique_ptr<AgentService> m_agent;
    std::unique_ptr<TtsClient> m_tts;
    std::unique_ptr<ProviderManager> m_provider;
    std::unique_ptr<RenderClient> m_render;
    FakeDesktop m_desktop;
    FakeFileDialogs m_dialogs;
    // Renders that reached the keeper. A cancelled, closed or failed one must leave this list as
    // it was.
    QList<RenderResult> m_done;
    QString m_keepAt;      // where onDone keeps the video; empty: it stays in the render folder
    QString m_keepFailure; // why onDone could not keep it; empty: it could
    int m_failClips = 0;   // how many clip runs fail before they succeed

    // Makes a dialog for a plan of two scenes, 2 and 3 seconds long, on the shared render client.
    // Several dialogs made here therefore queue behind one another.
    std::unique_ptr<RenderDialogController> dialog(QString runtime = QStringLiteral("ffmpeg")) {
        return std::make_unique<RenderDialogController>(RenderDialogController::Inputs{
            *m_render,
            [this](RenderResult r, std::function<void(int)>) {
                // Noted before keeping, so a video that keepAs then refuses is counted as well.
                // m_keepAt and m_keepFailure are read at this moment, not when the dialog is made.
                m_done << r;
                return keepAs(m_keepAt, m_keepFailure, std::move(r));
            },
            QStringLiteral("My Video: Q3!"), *m_provider, runtime,
            Json::parse(R"([{"seconds": 2}, {"seconds": 3}])"), QString(), m_desktop, m_dialogs});
    }

private Q_SLOTS:
    void init() {
        m_stores = std::make_unique<test::IsolatedStores>();
        // A fresh runner drops the recorded calls, the found tools and the delay of the test
        // before. It is assigned before the services that refer to it are built.
        m_runner = test::FakeCommandRunner();
        m_failClips = 0;
        m_keepAt.clear();
        m_keepFailure.clear();
        m_runner.answer = [this](const test::FakeCommandRunner::Call& call) {
            // Only runs with a "-vf" argument count as clips. Each failure uses up one, so with
            // m_failClips at 1 the first clip fails and a retry goes through.
            if (call.arguments.contains(QStringLiteral("-vf")) && m_failClips > 0) {
                --m_failClips;
                return CommandResult{1, {}, QStringLiteral("boom")};
            }
            // Must come before the branch below, which would take the last argument of any ffmpeg
            // call for a file to write.
            if (const std::optional<CommandResult> loudness = test::loudnessAnswer(call))
                return *loudness;
            // Every run writes the file it is asked for, as renders check.
            if (call.program == QLatin1String("ffmpeg")) {
                QFile out(call.arguments.last());
                const QString& last = call.arguments.last();
                // Finished videos get 1536000 bytes, which the dialog shows as 1.5 MB. Other files
                // get 16, enough to exist and not be empty.
                const bool video = last.endsWith(QStringLiteral("render.mp4")) ||
                                   last.endsWith(QStringLiteral(".mixed.mp4"));
                if (out.open(QIODevice::WriteOnly))
                    out.write(QByteArray(video ? 1536000 : 16, 'x'));
            }
            return CommandResult{};
        };
        // Keeps a render under way for a moment after renderNow() returns, so tests can look at
        // the dialog or close it in between.
        m_runner.runDelay = std::chrono::milliseconds(10);
        m_voice =
            std::make_unique<VoiceSettings>(m_stores->preferences, m_stores->secrets, m_runner);
        m_agent = std::make_unique<AgentService>(
            std::make_unique<OllamaClient>(QStringLiteral("http://127.0.0.1:1")), AssetFiles({}));
        m_tts = std::make_unique<TtsClient>(m_runner, *m_voice);
        m_provider = std::make_unique<ProviderManager>(*m_agent, *m_tts, m_runner);
        m_render = std::make_unique<RenderClient>(m_runner, *m_voice);
        m_done.clear();
        m_desktop = FakeDesktop();
        m_dialogs = FakeFileDialogs();
    }
    void cleanup() {
        // Users go before what they use: the render client and the provider manager first, then
        // the speech client and the agent, then the voice settings. The stores go last, since the
        // voice settings refer to their preferences and secrets.
        m_render.reset();
        m_provider.reset();
        m_tts.reset();
        m_agent.reset();
        m_voice.reset();
        m_stores.reset();
    }

    void rendersThenOffersTheFile() {
        auto controller = dialog();
        // The options come first; FFmpeg without the native painters draws 16:9 only and
        // burns no captions.
        QCOMPARE(controller->phase(), Phase::options);
        QCOMPARE(controller->title(), QStringLiteral("Render video"));
        QVERIFY(!controller->offersFormats());
        // None of these four choices may stick with this runtime, and the checks below expect the
        // starting values: 16:9, motion on, captions as files.
        controller->chooseFormat(QStringLiteral("9:16"));
        controller->chooseCaptions(RenderDialogController::Captions::burned);
        controller->chooseCaptions(RenderDialogController::Captions::words);
        controller->chooseMotion(false);
        QCOMPARE(controller->choices().format, QStringLiteral("16:9"));
        QVERIFY(controller->choices().motion);
        QCOMPARE(controller->choices().captions, RenderDialogController::Captions::files);
        // A QCoro task starts running at once, so the dialog already reads "Rendering" here,
        // before anything waits for it.
        auto running = controller->renderNow();
        QCOMPARE(controller->title(), QStringLiteral("Rendering"));
        QCOMPARE(controller->bodyText(),
                 QStringLiteral("Compositing 2 scenes with ffmpeg + narration…"));
        test::waitFor(std::move(running));
        QCOMPARE(controller->headerRuntime(), QStringLiteral("ffmpeg · 1080p"));
        QCOMPARE(controller->phase(), Phase::done);
        QCOMPARE(controller->title(), QStringLiteral("Render complete"));
        QCOMPARE(m_done.size(), 1);
        QCOMPARE(controller->outputFileName(), QStringLiteral("render.mp4"));
        QCOMPARE(controller->outputDetails(), QStringLiteral("4.5 s · 1.5 MB"));
        QVERIFY(controller->progressSteps() > 0);

        // With m_keepAt empty the video stayed in the render folder, so both actions go to the
        // path of the result itself.
        controller->reveal();
        controller->play();
        QCOMPARE(m_desktop.revealed, QStringList{controller->result()->path});
        QCOMPARE(m_desktop.opened, QStringList{controller->result()->path});
    }

    void aPhotoTheRenderWentWithoutIsAWarningOfTheDialog() {
        PhotoLessRenderer native;
        // The renderer is passed by address and must outlive the client, hence its declaration
        // first.
        RenderClient client(m_runner, *m_voice, PlatformProfile::host(), QStringList(), &native);
        RenderDialogController controller(RenderDialogController::Inputs{
            client, keptInPlace(), QStringLiteral("Photos"), *m_provider, QStringLiteral("native"),
            Json::parse(R"([{"seconds": 2}])"), QString(), m_desktop, m_dialogs});
        // Words: burned in, the word being said lit.
        controller.chooseCaptions(RenderDialogController::Captions::words);
        test::waitFor(controller.renderNow());
        // One choice in the dialog sets two render options: captions are burned in, and the spoken
        // word is highlighted.
        QVERIFY(native.asked.burnCaptions);
        QVERIFY(native.asked.highlightWords);
        QCOMPARE(controller.phase(), Phase::done);
        QCOMPARE(controller.title(), QStringLiteral("Render complete with warnings"));
        // Told once, though both the step and the result carry it.
        QCOMPARE(controller.warnings(),
                 QStringList{QStringLiteral(
                     "Scene 2: the photo /gone.jpg could not be used: there is no such file")});
        // Any later step (a voice that fell back) adds to the same list.
        controller.addWarning(QStringLiteral("scene 1: narrated with the system voice"));
        // The step's "scene 1" is shown as "Scene 1": a warning gets its capital when it is added,
        // not where it arises.
        QCOMPARE(controller.warnings().size(), 2);
        QCOMPARE(controller.warnings().last(),
                 QStringLiteral("Scene 1: narrated with the system voice"));
    }

    // Follows the switch both ways out of the dialog: to the callback that hears of changed
    // choices, and to the options the renderer receives.
    void theMotionSwitchReachesTheRender() {
        PhotoLessRenderer native;
        RenderClient client(m_runner, *m_voice, PlatformProfile::host(), QStringList(), &native);
        QList<bool> told;
        RenderDialogController controller(RenderDialogController::Inputs{
            client,
            keptInPlace(),
            QStringLiteral("Still"),
            *m_provider,
            QStringLiteral("native"),
            Json::parse(R"([{"seconds": 2}])"),
            QString(),
            m_desktop,
            m_dialogs,
            {},
            [&told](const RenderDialogController::Choices& c) { told << c.motion; }});
        QVERIFY(controller.choices().motion);
        controller.chooseMotion(false);
        // The callback has fired once, at the choice itself and before any render, so the choice
        // is reported even if the user never renders.
        QCOMPARE(told, QList<bool>{false});
        test::waitFor(controller.renderNow());
        QCOMPARE(controller.phase(), Phase::done);
        QVERIFY(!native.asked.motion);
    }

    // The project's music reaches an FFmpeg render too (the mix after its join lays it under):
    // here a file that is not there, which the render leaves out and says so.
    void theMusicRidesWithEveryRuntime() {
        // The music comes with the choices the dialog is opened with, not from a call made on it
        // later.
        RenderDialogController::Choices choices;
        choices.music = MusicBed{QStringLiteral("/music/bed.ogg"), -20, true};
        RenderDialogController controller(RenderDialogController::Inputs{
            *m_render, keptInPlace(), QStringLiteral("Music"), *m_provider,
            QStringLiteral("ffmpeg"), Json::parse(R"([{"seconds": 2}])"), QString(), m_desktop,
            m_dialogs, choices});
        test::waitFor(controller.renderNow());
        // Missing music costs a warning, not the render: the phase is done and the result carries
        // the message.
        QCOMPARE(controller.phase(), Phase::done);
        QCOMPARE(controller.result()->warnings,
                 QStringList{"The music /music/bed.ogg could not be read; the video is rendered "
                             "without it"});
    }

    void outputDetailsAndSafeNames() {
        // Seconds are rounded to one decimal: 8.46 becomes 8.5, and 3.14 below becomes 3.1.
        QCOMPARE(RenderDialogController::outputDetails(
                     RenderResult{QStringLiteral("/r.mp4"), 8.46, 1536000}),
                 QStringLiteral("8.5 s · 1.5 MB"));
        // A smaller file is given in KB of 1024 bytes: 137216 / 1024 = 134.
        QCOMPARE(RenderDialogController::outputDetails(
                     RenderResult{QStringLiteral("/r.mp4"), 3.14, 137216}),
                 QStringLiteral("3.1 s · 134 KB"));
        // Letters are lowered and each run of other characters becomes one dash. In "  Café  ☕ "
        // the leading spaces give the first dash, and "é", the spaces and the cup together give
        // the second, hence "-caf-". An empty title leaves only the extension.
        const QList<std::pair<QString, QString>> names{{"My Video: Q3!", "my-video-q3-.mp4"},
                                                       {"Untitled video", "untitled-video.mp4"},
                                                       {"  Café  ☕ ", "-caf-.mp4"},
                                                       {"", ".mp4"}};
        for (const auto& [name, file] : names)
            QCOMPARE(safeName(name), file);
    }

    // fromMs and fromStep tell when the first step was reported and which it was. The time left is
    // the pace since then times the steps to go: (elapsed - fromMs) / (step - fromStep) * (steps -
    // step).
    void timingSaysWhatIsLeft_data() {
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("steps");
        QTest::addColumn<qint64>("fromMs");
        QTest::addColumn<int>("fromStep");
        QTest::addColumn<QString>("text");
        // No step is done, so there is no pace to reckon with and only the elapsed time is shown.
        QTest::newRow("no step yet")
            << qint64(4200) << 0 << 100 << qint64(0) << 0 << "0:04 elapsed";
        // 25 steps in 10 s is 400 ms each; 75 to go make 30 s.
        QTest::newRow("a quarter")
            << qint64(10000) << 25 << 100 << qint64(0) << 0 << "0:10 elapsed · about 0:30 left";
        // 50 steps in 61 s is 1.22 s each, so the other 50 take 61 s again. Both times pass into
        // minutes.
        QTest::newRow("past a minute")
            << qint64(61000) << 50 << 100 << qint64(0) << 0 << "1:01 elapsed · about 1:01 left";
        // Ten steps are done, but 0.4 s is too short a sample, so no time left is given.
        QTest::newRow("too soon to tell")
            << qint64(400) << 10 << 100 << qint64(0) << 0 << "0:00 elapsed";
        // A total of 0 means the number of steps is not known: no estimate, and nothing to divide
        // by.
        QTest::newRow("endless") << qint64(9000) << 0 << 0 << qint64(0) << 0 << "0:09 elapsed";
        // 2 of 440 steps reported after 1.9 s of narration: no pace yet, no guess of minutes.
        QTest::newRow("only the first step")
            << qint64(2000) << 2 << 440 << qint64(1900) << 2 << "0:02 elapsed";
        // 20 steps in the 2 s since: 100 ms each, 418 to go.
        QTest::newRow("paced from the first step")
            << qint64(4000) << 22 << 440 << qint64(2000) << 2 << "0:04 elapsed · about 0:42 left";
    }
    void timingSaysWhatIsLeft() {
        QFETCH(qint64, elapsed);
        QFETCH(int, step);
        QFETCH(int, steps);
        QFETCH(qint64, fromMs);
        QFETCH(int, fromStep);
        QFETCH(QString, text);
        QCOMPARE(RenderDialogController::timing(elapsed, step, steps, fromMs, fromStep), text);
    }

    // Cancel stops the render: its tools, its files and the lock; the dialog says so.
    void cancelStopsTheRender() {
        // Longer runs than init() sets, so that the cancel below lands while the render is still
        // at work.
        m_runner.runDelay = std::chrono::milliseconds(200);
        auto controller = dialog();
        auto running = controller->renderNow();
        // Waits for the first progress, so that a render really under way is cancelled and not one
        // that has yet to begin.
        QVERIFY(QTest::qWaitFor([&] { return controller->progressSteps() > 0; }, 5000));
        controller->cancel();
        // The phase changes inside cancel() itself, without waiting for the tools to stop. It is
        // checked again once the task has ended, as the unwinding render must not turn it into an
        // error or done.
        QCOMPARE(controller->phase(), Phase::cancelled);
        QCOMPARE(controller->title(), QStringLiteral("Render cancelled"));
        test::waitFor(std::move(running));
        QVERIFY(m_done.isEmpty());
        QCOMPARE(controller->phase(), Phase::cancelled);
        QStringList left = QDir(m_render->renderDir()).entryList(QDir::Files);
        // The lock's own file may stay behind in the folder, so it is left out of the count;
        // nothing else may remain.
        left.removeAll(RenderLock::fileName());
        QCOMPARE(left, QStringList());
        // Goes back to the options and does not start a render by itself.
        controller->renderAgain();
        QCOMPARE(controller->phase(), Phase::options);
    }

    // Closing differs from cancelling: the phase stays at rendering, since nobody is looking at
    // the dialog any more, and the result never reaches the keeper.
    void cancelDropsTheResult() {
        auto controller = dialog();
        auto running = controller->renderNow();
        controller->close();
        test::waitFor(std::move(running));
        QVERIFY(m_done.isEmpty());
        QCOMPARE(controller->phase(), Phase::rendering);

        // Even a dialog destroyed while its render runs is harmless.
        auto gone = dialog();
        auto pending = gone->renderNow();
        // The task outlives its controller here. It must still run to its end, without calling the
        // keeper of the dialog that is gone.
        gone.reset();
        test::waitFor(std::move(pending));
        QVERIFY(m_done.isEmpty());
    }

    // Three dialogs share one render client: one renders, one is closed without having rendered,
    // and one waits its turn. Progress must reach only the dialog whose render it belongs to.
    void eachDialogShowsItsOwnRender() {
        m_runner.runDelay = std::chrono::milliseconds(30);
        auto first = dialog();
        auto running = first->renderNow();
        auto cancelled = dialog();
        auto waiting = dialog();
        // The first dialog is cancelled; its render goes on while the next one waits for it.
        cancelled->close();
        auto queued = waiting->renderNow();
        QStringList seen;
        // Notes the text at every change, because the waiting message and the early steps are gone
        // by the time the render has finished.
        connect(waiting.get(), &RenderDialogController::changed, this,
                [&] { seen << waiting->progressText(); });
        // Once the first dialog shows progress its render holds the client, so the second one has
        // to say that it waits.
        QVERIFY(QTest::qWaitFor([&] { return !first->progressText().isEmpty(); }, 5000));
        QCOMPARE(waiting->progressText(),
                 QStringLiteral("Waiting for the render before this one…"));
        test::waitFor(std::move(running));
        test::waitFor(std::move(queued));
        QCOMPARE(first->phase(), Phase::done);
        QCOMPARE(waiting->phase(), Phase::done);
        // While it waited, the second dialog never showed the first render's steps.
        const qsizetype started = seen.indexOf(QStringLiteral("Narrating scene 1 of 2"));
        // indexOf gives -1 if the step was never shown. The loop below would then check nothing
        // and pass, so this has to hold first.
        QVERIFY(started >= 0);
        for (qsizetype i = 0; i < started; ++i)
            QVERIFY2(seen[i].isEmpty() || seen[i].startsWith(QStringLiteral("Waiting")),
                     qPrintable(seen[i]));
    }

    // A render folder that cannot be used is named as the cause; no provider is offered a start.
    void aRenderFolderThatCannotBeUsedSaysSo() {
        // Both tools are found and the provider is up, so the failure below cannot be put down to
        // the provider.
        m_runner.found = {{PlatformProfile::host().speechTool(), true},
                          {QStringLiteral("ffmpeg"), true}};
        test::waitFor(m_provider->probe());
        QCOMPARE(m_provider->mediaPhase(), MediaPhase::up);
        const QString media =
            PlatformProfile::host().mediaFolderPath(QProcessEnvironment::systemEnvironment());
        QVERIFY(QDir().mkpath(media));
        // A plain file under the folder's name makes creating the folder fail, whatever rights the
        // test runs with.
        QFile blocker(media + QStringLiteral("/render")); // a file where the folder belongs
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        auto controller = dialog();
        test::waitFor(controller->renderNow());
        QCOMPARE(controller->phase(), Phase::error);
        QVERIFY(controller->folderFailure());
        // Starting the provider would not mend the folder, so the button is not offered and the
        // text names the path instead.
        QVERIFY(!controller->offersStart());
        QVERIFY2(controller->bodyText().startsWith(QStringLiteral("The render folder ") + media +
                                                   QStringLiteral("/render cannot be used: ")),
                 qPrintable(controller->bodyText()));
        QVERIFY(!controller->bodyText().contains(QStringLiteral("media provider")));
    }

    // With the provider up, a tool's failure is not blamed on it.
    void aFailureWithTheProviderUpOffersNoStart() {
        m_runner.found = {{PlatformProfile::host().speechTool(), true},
                          {QStringLiteral("ffmpeg"), true}};
        // The manager knows of the tools only after a probe; without it the dialog would take the
        // provider for down, as in startAndRetry.
        test::waitFor(m_provider->probe());
        m_failClips = 1;
        auto controller = dialog();
        test::waitFor(controller->renderNow());
        QCOMPARE(controller->phase(), Phase::error);
        QVERIFY(!controller->offersStart());
        // The body stays general, while the tool's own words ("boom") are kept in
        // failureMessage().
        QCOMPARE(controller->bodyText(), QStringLiteral("The render did not finish."));
        QVERIFY(controller->failureMessage().contains(QStringLiteral("boom")));
    }

    // Goes through one failure and two retries: the first finds the tools still missing, the
    // second finds them and renders.
    void startAndRetry() {
        m_failClips = 1;
        auto controller = dialog(QStringLiteral("remotion")); // no composer here: FFmpeg renders it
        test::waitFor(controller->renderNow());
        QCOMPARE(controller->phase(), Phase::error);
        QCOMPARE(controller->title(), QStringLiteral("Render failed"));
        // The header keeps the runtime that was asked for, even when another one does the
        // rendering.
        QCOMPARE(controller->headerRuntime(), QStringLiteral("remotion · 1080p"));
        QCOMPARE(controller->bodyText(),
                 QStringLiteral("The media provider is not running.\nClick \"Start & retry\" to "
                                "launch it automatically."));
        // The cause is kept for the small print; a new render clears it.
        QVERIFY2(controller->failureMessage().contains(QStringLiteral("boom")),
                 qPrintable(controller->failureMessage()));

        // The provider is still down: the dialog stays in its error.
        test::waitFor(controller->startAndRetry());
        QCOMPARE(controller->phase(), Phase::error);
        // A start that fails must clear the starting state, or the dialog would look busy for
        // good.
        QVERIFY(!controller->starting());

        m_runner.found = {{PlatformProfile::host().speechTool(), true},
                          {QStringLiteral("ffmpeg"), true}};
        QList<Phase> phases;
        // The rendering phase is over by the time the wait below returns, so the phases are
        // collected as they change.
        connect(controller.get(), &RenderDialogController::changed, this,
                [&] { phases << controller->phase(); });
        // The one clip failure was used up by the first render, so this one succeeds.
        test::waitFor(controller->startAndRetry());
        QVERIFY(phases.contains(Phase::rendering));
        QCOMPARE(controller->phase(), Phase::done);
        QVERIFY(controller->failureMessage().isEmpty());
        // Only the successful render reached the keeper; the failed one left no entry.
        QCOMPARE(m_done.size(), 1);
        QCOMPARE(controller->bodyText().startsWith(QStringLiteral("render.mp4")), true);
    }

    void saveACopy() {
        auto controller = dialog();
        QSignalSpy notices(controller.get(), &RenderDialogController::notice);
        test::waitFor(controller->saveCopy()); // nothing rendered yet
        // Without a result there is nothing to copy, so the user is not even asked for a place.
        QVERIFY(m_dialogs.suggested.isEmpty());
        test::waitFor(controller->renderNow());

        test::waitFor(controller->saveCopy()); // cancelled
        // The suggestion is made from the project title, not from the render folder's
        // "render.mp4". Cancelling is no failure, so no notice follows.
        QCOMPARE(m_dialogs.suggested, QStringList{"my-video-q3-.mp4"});
        QCOMPARE(notices.size(), 0);

        const QString target = m_stores->env.root() + QStringLiteral("/copy.mp4");
        m_dialogs.answer = target;
        auto saving = controller->saveCopy();
        test::waitFor(std::move(saving));
        QCOMPARE(notices.last().at(0).toString(), QStringLiteral("Saved to ") + target);
        QCOMPARE(QFile(target).size(), 1536000);

        // The parent folder does not exist and a copy does not create it, so writing fails. The
        // user must be told, unlike after a cancel.
        m_dialogs.answer = m_stores->env.root() + QStringLiteral("/missing/folder/copy.mp4");
        test::waitFor(controller->saveCopy());
        QCOMPARE(notices.last().at(0).toString(), QStringLiteral("Could not save the file."));
        QCOMPARE(notices.last().at(1).toInt(), 4000);
    }

    // A video made but not kept never passes for complete: the reason is said, and Save a copy
    // is offered while the render folder holds the video.
    void aRenderNotKeptSaysWhy() {
        m_keepFailure = QStringLiteral("No space left on device");
        auto controller = dialog();
        test::waitFor(controller->renderNow());
        // The phase has its own value apart from error, because the render itself succeeded and
        // its file can still be saved.
        QCOMPARE(controller->phase(), Phase::notKept);
        QCOMPARE(controller->title(), QStringLiteral("Render not kept"));
        QCOMPARE(
            controller->bodyText(),
            QStringLiteral("The video was made but could not be kept: No space left on device"));
        QVERIFY(controller->offersSaveCopy());
        const QString target = m_stores->env.root() + QStringLiteral("/saved.mp4");
        m_dialogs.answer = target;
        test::waitFor(controller->saveCopy());
        // result() still points into the render folder, the only place that holds this video.
        QCOMPARE(QFile(target).size(), QFile(controller->result()->path).size());
        QVERIFY(QFile::remove(controller->result()->path)); // the next render took the folder
        // The offer depends on the file being there at the time of asking, so it goes away with
        // the file though the phase is unchanged.
        QVERIFY(!controller->offersSaveCopy());
    }

    // The next render of any project replaces the render folder's file: the dialog's actions
    // use the copy the project keeps.
    void actionsUseTheKeptVideo() {
        m_keepAt = m_stores->env.root() + QStringLiteral("/kept.mp4");
        auto controller = dialog();
        test::waitFor(controller->renderNow());
        QCOMPARE(controller->outputFileName(), QStringLiteral("kept.mp4")); // not "render.mp4"
        // result() keeps naming the render folder's file even when the project has its own copy.
        // Removing it here proves that the actions below do not lean on it.
        QVERIFY(QFile::remove(controller->result()->path)); // gone with the next render
        controller->reveal();
        controller->play();
        QCOMPARE(m_desktop.revealed, QStringList{m_keepAt});
        QCOMPARE(m_desktop.opened, QStringList{m_keepAt});
        QSignalSpy notices(controller.get(), &RenderDialogController::notice);
        const QString target = m_stores->env.root() + QStringLiteral("/copy.mp4");
        m_dialogs.answer = target;
        test::waitFor(controller->saveCopy());
        QCOMPARE(notices.last().at(0).toString(), QStringLiteral("Saved to ") + target);
        // The original is already gone, so a full-size copy can only have come from the kept
        // video.
        QCOMPARE(QFile(target).size(), QFile(m_keepAt).size());
    }
};

// Runs with a core application and no GUI, which is enough because the desktop and the file
// dialogs are faked.
QTEST_GUILESS_MAIN(TestRenderDialogController)
#include "tst_render_dialog_controller.moc"
