// The studio's render path (the render dialog's controller over the render client) with the
// native renderer and the real tools: the sample plan as a vertical video, its captions kept
// and saved beside it, its bar chart in the frames.
#include "agent/agent_service.h"
#include "models/sample_plan.h"
#include "native/native_renderer.h"
#include "platform/desktop.h"
#include "platform/file_dialogs.h"
#include "platform/http.h"
#include "render/render_request.h"
#include "studio/render_dialog_controller.h"
#include "support/isolated_stores.h"
#include "support/native_world.h"
#include "support/wait_for.h"
#include "tools/provider_manager.h"
#include "tools/system_command_runner.h"
#include "voice/tts_client.h"
#include "voice/voice_settings.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTest>

using namespace corvena;
using Phase = RenderDialogController::Phase;

namespace {

// Keeps the finished video at `kept`, as the studio keeps it with the project.
QCoro::Task<RenderDialogController::Kept> keptAt(QString kept, RenderResult result) {
    // QFile::copy does not replace an existing file, so `kept` has to name one that is not there
    // yet. Both parameters are taken by value, so the coroutine owns them for as long as it runs.
    QFile::copy(result.path, kept);
    co_return RenderDialogController::Kept{kept, {}, {}};
}

// Opens nothing on the machine running the test. The address call still answers true, so a caller
// sees it as having worked.
class NoDesktop final : public Desktop {
public:
    void open(const QString&) override {}
    QCoro::Task<bool> openUrl(QString) override { co_return true; }
    QCoro::Task<void> reveal(QString) override { co_return; }
};

// Stands in for the save dialog, so no window waits for a person.
class AnsweringDialogs final : public FileDialogs {
public:
    // Holds no path until a test sets one, so it has to be filled before saveCopy() asks for the
    // place to save.
    std::optional<QString> answer;
    std::optional<QString> saveFile(const QString&) override { return answer; }
};

// Pixels of the frame within a small distance of the colour.
int pixelsNear(const QImage& image, QColor colour) {
    int count = 0;
    // Every second pixel is read both ways, so the count is about a quarter of the matching
    // pixels: a 1080 × 1920 frame gives 540 × 960 = 518,400 samples.
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            const QColor c = image.pixelColor(x, y);
            // The three channel differences are summed, which leaves room for the small colour
            // shifts of video encoding. Off by 10, 10 and 9 gives 29 and counts; off by 10 in each
            // gives 30 and does not.
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) <
                30)
                ++count;
        }
    }
    return count;
}

} // namespace

// The first test carries a render to its end, then reads the saved copy back with ffprobe and
// ffmpeg. The second stops a render midway and starts another on the same client, to show that
// nothing of the first one holds it up.
class TestStudioNative : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aVerticalRenderWithItsCaptionsAndBars() {
        test::NativeWorld world;
        world.native.setWorkers(2); // as the studio does
        SystemCommandRunner& runner = world.runner;
        VoiceSettings& voice = world.voice;
        RenderClient& client = world.client;
        QCOMPARE(test::waitFor(client.runtimes()), (QStringList{"ffmpeg", "native"}));
        // The agent is here because ProviderManager is built from one.
        AgentService agent(std::make_unique<OllamaClient>(QStringLiteral("http://127.0.0.1:1")),
                           AssetFiles({}));
        TtsClient tts(runner, voice);
        ProviderManager provider(agent, tts, runner);
        NoDesktop desktop;
        AnsweringDialogs dialogs;
        const QString kept = world.file(QStringLiteral("kept.mp4"));
        // Kept for the whole test: the request is made from it, and later its scene order gives
        // the place of the bar chart's narration.
        const QList<Scene> plan = samplePlan();
        // The keeping callback holds `kept` by reference, so that string is declared before the
        // controller and outlives it. keptAt then gets its own copy.
        RenderDialogController controller({client,
                                           [&kept](RenderResult result, std::function<void(int)>) {
                                               return keptAt(kept, std::move(result));
                                           },
                                           QStringLiteral("The World in Numbers"), provider,
                                           QStringLiteral("native"), renderRequest(plan), QString(),
                                           desktop, dialogs});
        QVERIFY(controller.offersFormats());
        QCOMPARE(controller.bodyText(),
                 QStringLiteral("Choose the video's shape and its captions."));
        // The shape and the captions are chosen before renderNow(), and the checks on the copy's
        // size and caption files below depend on both.
        controller.chooseFormat(QStringLiteral("9:16"));
        controller.chooseCaptions(RenderDialogController::Captions::files);
        // A QCoro task runs at once up to its first suspension, so the dialog's text can be
        // checked before the render is awaited.
        auto rendering = controller.renderNow();
        QCOMPARE(controller.bodyText(),
                 QStringLiteral("Painting 5 scenes as the preview shows them (cards, charts, "
                                "photos + narration)…"));
        test::waitFor(std::move(rendering), std::chrono::minutes(4));
        QCOMPARE(controller.phase(), Phase::done);
        // The kept render has its captions beside it.
        QCOMPARE(RenderDialogController::captionFilesBeside(kept).size(), 2);

        // The captions are expected under the copy's own base name: the-world.mp4 brings
        // the-world.srt and the-world.vtt.
        dialogs.answer = world.stores.env.root() + QStringLiteral("/the-world.mp4");
        test::waitFor(controller.saveCopy());
        const QString copy = *dialogs.answer;
        QProcess probe;
        // With this format ffprobe prints only the two values and a line end, which trimmed()
        // removes before the comparison.
        probe.start(QStringLiteral("ffprobe"),
                    {"-v", "error", "-select_streams", "v:0", "-show_entries",
                     "stream=width,height", "-of", "csv=p=0", copy});
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.readAllStandardOutput().trimmed(), QByteArray("1080,1920"));
        QFile srt(world.stores.env.root() + QStringLiteral("/the-world.srt"));
        QVERIFY(srt.open(QIODevice::ReadOnly));
        QVERIFY(srt.readAll().contains("Largest megacities"));
        QVERIFY(QFile::exists(world.stores.env.root() + QStringLiteral("/the-world.vtt")));

        // The middle of the bar-chart scene shows its bars in their colours.
        qsizetype bars = -1;
        for (qsizetype i = 0; i < plan.size(); ++i) {
            if (plan[i].type == QLatin1String("bar_chart"))
                bars = i;
        }
        // Stops here if the plan has no bar chart, before -1 is used as an index.
        QVERIFY(bars >= 0);
        // The scene's index in the plan is also its index in the narration list. For a span from
        // 12 to 18 s the frame is taken at 15.000 s, well away from both scene changes.
        const NarrationSpan& span = controller.result()->narration[bars];
        const double middle = (span.start + span.end) / 2;
        const QString png = world.stores.env.root() + QStringLiteral("/middle.png");
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-v", "error", "-y", "-ss", QString::number(middle, 'f', 3), "-i", copy,
                      "-frames:v", "1", png});
        // This tells only that ffmpeg ended, not that it wrote a picture. A missing picture loads
        // as a null image, and the size check below catches it.
        QVERIFY(ffmpeg.waitForFinished(60000));
        const QImage frame = QImage(png).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(frame.size(), QSize(1080, 1920));
        int coloured = 0;
        // Each colour adds one when more than 500 samples are near it, about 2,000 pixels of the
        // full frame, so stray pixels do not pass for a bar.
        for (const quint32 colour : {0xFF22D3EE, 0xFFF59E0B, 0xFF34D399})
            coloured += pixelsNear(frame, QColor::fromRgba(colour)) > 500 ? 1 : 0;
        QVERIFY2(coloured == 3, qPrintable(QString::number(coloured)));
    }

    // Cancelled while it encodes: the painting and the encoder stop, no partial file is left,
    // and the next render takes the lock at once.
    void cancellingANativeRenderMidway() {
        test::NativeWorld world;
        world.native.setWorkers(2);
        SystemCommandRunner& runner = world.runner;
        VoiceSettings& voice = world.voice;
        RenderClient& client = world.client;
        AgentService agent(std::make_unique<OllamaClient>(QStringLiteral("http://127.0.0.1:1")),
                           AssetFiles({}));
        TtsClient tts(runner, voice);
        ProviderManager provider(agent, tts, runner);
        NoDesktop desktop;
        AnsweringDialogs dialogs;
        // A long video without narration: it is still encoding when the cancel comes.
        const Json request = Json::parse(R"([{"type": "bar_chart", "title": "Long",
            "chartData": [{"label": "A", "value": 3}, {"label": "B", "value": 2}],
            "seconds": 60}, {"type": "text_card", "seconds": 60}])");
        // The keeping callback is left empty, since the render is cancelled before there is a
        // finished video to keep.
        RenderDialogController controller({client,
                                           {},
                                           QStringLiteral("Long"),
                                           provider,
                                           QStringLiteral("native"),
                                           request,
                                           QString(),
                                           desktop,
                                           dialogs});
        QStringList lines;
        connect(&client, &RenderClient::progress, this,
                [&](quint64, int, int, const QString& text) { lines << text; });
        // Held without waiting, so that the test can cancel it while it runs.
        auto running = controller.renderNow();
        const QString partial = client.renderDir() + QStringLiteral("/render.mp4.part");
        // qWaitFor keeps the event loop turning, so the render moves on while the test waits for
        // its progress.
        QVERIFY(QTest::qWaitFor([&] { return controller.progressStep() > 120; }, 60000));
        // Proves the partial file was there with data in it. Without this, its absence after the
        // cancel would prove nothing.
        QVERIFY(QFileInfo(partial).size() > 0);
        QElapsedTimer clock;
        clock.start();
        controller.cancel();
        // The wait allows ten seconds, but the check after it demands less than one, so a slow
        // stop is reported with its measured time.
        test::waitFor(std::move(running), std::chrono::seconds(10));
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(controller.phase(), Phase::cancelled);
        QVERIFY(!QFileInfo::exists(partial));
        QVERIFY(!QFileInfo::exists(client.renderDir() + QStringLiteral("/render.mp4")));

        // Drops the cancelled render's messages, so the last check sees only those of the next
        // render.
        lines.clear();
        const RenderResult next =
            test::waitFor(client.render(Json::parse(R"([{"title": "Next", "seconds": 1.5}])"),
                                        QStringLiteral("native"), QString()),
                          std::chrono::minutes(2));
        QVERIFY(next.bytes > 0);
        // This message would mean the next render found the lock still held.
        QVERIFY(!lines.contains(QStringLiteral("Waiting for the render before this one…")));
    }
};

QTEST_MAIN(TestStudioNative)
#include "tst_studio_native.moc"
