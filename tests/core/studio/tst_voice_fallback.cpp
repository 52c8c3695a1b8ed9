// One voice per video: a cloud voice that fails on its second request has the whole video
// narrated again by the system voice, and the render dialog says so; or the render fails, as
// the user chose. Real espeak-ng, ffmpeg and HTTP over 127.0.0.1.
#include "agent/agent_service.h"
#include "json/json_fields.h"
#include "platform/desktop.h"
#include "platform/file_dialogs.h"
#include "render/render_job.h"
#include "render/renderer.h"
#include "render/scene_timing.h"
#include "sound/scene_narration.h"
#include "studio/render_dialog_controller.h"
#include "support/isolated_stores.h"
#include "support/test_http_server.h"
#include "support/wait_for.h"
#include "tools/provider_manager.h"
#include "tools/system_command_runner.h"
#include "voice/tts_client.h"
#include "voice/voice_settings.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace corvena;
using corvena::test::TestHttpServer;
using Phase = RenderDialogController::Phase;

namespace {

// Stands in for the real desktop that the dialog controller is given, so nothing in a test run can
// open a file, a browser or a folder. `openUrl` still answers true, as if the address had been
// opened.
class QuietDesktop final : public Desktop {
public:
    void open(const QString&) override {}
    QCoro::Task<bool> openUrl(QString) override { co_return true; }
    QCoro::Task<void> reveal(QString) override { co_return; }
};

// A save prompt would block an unattended run. This one answers at once with no path, the same
// value a caller gets when no file was chosen.
class NoDialogs final : public FileDialogs {
public:
    std::optional<QString> saveFile(const QString&) override { return std::nullopt; }
};

// Narrates every scene as a renderer does and leaves a file for the video: the narration is
// what is under test, not the pictures.
class NarratingRenderer final : public Renderer {
public:
    QString runtime() const override { return QStringLiteral("native"); }
    QCoro::Task<bool> available() override { co_return true; }
    // Each scene is awaited before the next one starts, so speech requests go out one at a time in
    // scene order. The test relies on this: scene 0 takes the server's first answer and scene 1
    // the second. No warnings are passed in the result built here, so the one the test expects has
    // to come from the code around the renderer.
    QCoro::Task<RenderResult> render(RenderJob& job) override {
        QList<SceneNarration> narrated;
        QList<double> lengths;
        for (int i = 0; i < job.sceneCount(); ++i) {
            // The index gives each scene its own path, `narr_0` then `narr_1`, so a later clip
            // does not overwrite an earlier one.
            narrated << co_await narrateScene(job, job.scenes()[i],
                                              job.path(QStringLiteral("narr_%1").arg(i)), i);
            lengths << narrated.last().length;
        }
        QFile out(job.output());
        if (out.open(QIODevice::WriteOnly))
            out.write(QByteArray(2048, 'x'));
        // Closing flushes the buffered bytes, so the file already has the 2048 bytes the result
        // reports when the caller looks at it.
        out.close();
        co_return RenderResult{job.output(), 3, 2048,
                               narrationSpans(narrated, lengths, timing::sceneCrossfade)};
    }
};

} // namespace

// Runs one failing-cloud scenario twice, once for each setting of the fallback switch. Everything
// is built inside the test method, so each run starts with new stores and a server that has not
// yet given its first answer.
class TestVoiceFallback : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theWholeVideoIsNarratedByOneVoice_data() {
        QTest::addColumn<bool>("fallsBack");
        QTest::newRow("the system voice narrates") << true;
        QTest::newRow("the render fails") << false;
    }
    void theWholeVideoIsNarratedByOneVoice() {
        QFETCH(bool, fallsBack);
        test::IsolatedStores stores;
        SystemCommandRunner runner;
        // The cloud's first answer is real audio with its timings; every later one is 429.
        const QString tone = stores.env.root() + QStringLiteral("/tone.mp3");
        // The tone has to exist before it can be served. Checking the exit code here makes a
        // missing or broken ffmpeg fail at this point and not later as a puzzling voice error.
        QCOMPARE(
            test::waitFor(runner.run(QStringLiteral("ffmpeg"), {"-v", "error", "-f", "lavfi", "-i",
                                                                "sine=duration=0.5", tone}))
                .exitCode,
            0);
        QFile toneFile(tone);
        QVERIFY(toneFile.open(QIODevice::ReadOnly));
        // The three lists run in parallel, one entry per character: "n" is spoken from 0.1 to 0.2
        // s. They spell the first scene's headline, "One", and end at 0.3 s, inside the 0.5 s
        // tone.
        Json alignment = Json::object();
        alignment["characters"] = {"O", "n", "e"};
        alignment["character_start_times_seconds"] = {0.0, 0.1, 0.2};
        alignment["character_end_times_seconds"] = {0.1, 0.2, 0.3};
        Json timed = Json::object();
        timed["audio_base64"] = toneFile.readAll().toBase64().toStdString();
        timed["alignment"] = alignment;
        TestHttpServer server;
        // The listed id, `v1`, is the one in the speech path below; the two must agree for the
        // timed answers to be reached.
        server.answer(
            "/v1/voices",
            TestHttpServer::json(200, R"({"voices": [{"voice_id": "v1", "name": "Rachel"}]})"));
        server.answerInTurn(
            "/v1/text-to-speech/v1/with-timestamps",
            {TestHttpServer::json(200, QByteArray::fromStdString(timed.dump())),
             TestHttpServer::json(429,
                                  R"({"detail": {"status": "too_many_concurrent_requests"}})")});

        // The server's own address is passed as the base URL, which keeps the cloud voice's
        // requests on this machine.
        VoiceSettings voice(stores.preferences, stores.secrets, runner, PlatformProfile::host(),
                            server.baseUrl().toString());
        voice.setSource(QStringLiteral("elevenlabs"));
        voice.setKey(QStringLiteral("elevenlabs"), QStringLiteral("sk_test"));
        voice.setFallsBackToSystem(fallsBack);
        AgentService agent(std::make_unique<OllamaClient>(QStringLiteral("http://127.0.0.1:1")),
                           AssetFiles({}));
        TtsClient tts(runner, voice);
        ProviderManager provider(agent, tts, runner);
        // Declared before the client, which receives its bare address. Locals are destroyed in
        // reverse order, so the renderer outlives the client.
        NarratingRenderer narrating;
        RenderClient client(runner, voice, PlatformProfile::host(), QStringList(), &narrating);
        QuietDesktop desktop;
        NoDialogs dialogs;
        RenderDialogController controller(RenderDialogController::Inputs{
            client,
            [](RenderResult r,
               std::function<void(int)>) -> QCoro::Task<RenderDialogController::Kept> {
                // Hands the render's own path back unchanged, so keeping the video moves and
                // copies nothing.
                co_return RenderDialogController::Kept{r.path, {}, {}};
            },
            QStringLiteral("Bees"), provider, QStringLiteral("native"),
            Json::parse(
                R"([{"headline": "One", "seconds": 1.5}, {"headline": "Two", "seconds": 1.5}])"),
            QString(), desktop, dialogs});
        // The limit is generous because real speech and audio processes run during the render.
        test::waitFor(controller.renderNow(), std::chrono::minutes(1));

        // The first scene was spoken by the cloud, the second failed: no further request.
        int speechRequests = 0;
        // Only the speech path is counted, so a request for the list of voices does not change the
        // sum.
        for (const auto& request : server.requests())
            speechRequests += request.path().endsWith("/with-timestamps") ? 1 : 0;
        // One success and one 429. A third would mean the failed scene was retried or the second
        // narration went back to the cloud.
        QCOMPARE(speechRequests, 2);
        const QString said = QStringLiteral("The ElevenLabs (cloud neural voices) voice failed "
                                            "(ElevenLabs returned HTTP 429)");
        if (!fallsBack) {
            QCOMPARE(controller.phase(), Phase::error);
            // `mid(1)` drops the leading "T", so the text matches whether the message starts with
            // "The" or carries "the" in mid-sentence.
            QVERIFY2(controller.failureMessage().contains(said.mid(1)),
                     qPrintable(controller.failureMessage()));
            // The remaining checks read a finished render's result, which the failing row does not
            // have.
            return;
        }
        QCOMPARE(controller.phase(), Phase::done);
        // The dialog lists it among the render's warnings.
        QCOMPARE(controller.title(), QStringLiteral("Render complete with warnings"));
        QCOMPARE(controller.warnings(),
                 QStringList{said + QStringLiteral("; the system voice narrates the whole video")});
        QCOMPARE(controller.result()->warnings.size(), 1);

        // Both scenes in the system voice: each as long as the system voice says its words,
        // the first one not the cloud's half second of tone.
        const QList<NarrationSpan>& narration = controller.result()->narration;
        // Checked before the loop, which indexes both spans.
        QCOMPARE(narration.size(), 2);
        for (int i = 0; i < 2; ++i) {
            // Speaks the span's own text again, apart from the render, to get a reference length.
            // The clips go to `alone_0` and `alone_1`, away from the render's files.
            const std::optional<VoiceClip> system = test::waitFor(voice.systemSource().synthesize(
                runner, narration[i].text, stores.env.root() + QStringLiteral("/alone_%1").arg(i),
                std::nullopt, QString()));
            QVERIFY(system);
            // Allows 10 ms of difference between the two measurements.
            QVERIFY2(qAbs(narration[i].spoken - system->seconds) < 0.01,
                     qPrintable(QStringLiteral("scene %1: %2 s, the system voice %3 s")
                                    .arg(i)
                                    .arg(narration[i].spoken)
                                    .arg(system->seconds)));
        }
    }
};

// No window is shown, so a core application is enough: it supplies the event loop without needing
// a display.
QTEST_GUILESS_MAIN(TestVoiceFallback)
#include "tst_voice_fallback.moc"
