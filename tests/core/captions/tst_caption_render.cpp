// Caption times of a real render (ffmpeg and espeak-ng) against its clips' measured lengths
// and the crossfades that join them.
#include "captions/caption_timing.h"
#include "render/scene_timing.h"
#include "runtimes/render_client.h"
#include "support/isolated_stores.h"
#include "support/wait_for.h"
#include "tools/system_command_runner.h"
#include "voice/voice_settings.h"

#include <QTest>

using namespace corvena;

namespace {

// A file's video stream length: the pictures' own, without the audio encoder's padding.
double videoSeconds(SystemCommandRunner& runner, const QString& path) {
    const CommandResult result = test::waitFor(runner.run(
        QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                    "stream=duration", "-of", "default=nw=1:nk=1", path}));
    return result.stdoutText.trimmed().toDouble();
}

} // namespace

class TestCaptionRender : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cuesFollowTheJoinedVideo() {
        test::IsolatedStores stores;
        SystemCommandRunner runner;
        VoiceSettings voice(stores.preferences, stores.secrets, runner);
        RenderClient client(runner, voice);
        RenderOptions keep;
        keep.keepWork = true; // the clips and narrations are measured below
        // The middle scene says enough for two cues; the last has no narration to speak of
        // longer than its seconds.
        const Json request = Json::parse(R"([
            {"title": "Hook", "headline": "Bees matter", "seconds": 1.5},
            {"title": "Why", "headline": "A third of our food", "subtitle": "Bees pollinate the crops that feed us and the flowers that feed them", "seconds": 2},
            {"title": "End", "headline": "Thank a bee", "seconds": 2.5}])");
        const RenderResult result =
            test::waitFor(client.render(request, QStringLiteral("ffmpeg"), QString(), 0, keep),
                          std::chrono::minutes(3)); // three encodes and a join, on a busy machine
        QCOMPARE(result.narration.size(), 3);

        const QString dir = client.renderDir();
        QList<double> clips;
        QList<double> narrations;
        for (int i = 0; i < 3; ++i) {
            clips << videoSeconds(runner, dir + QStringLiteral("/clip_%1.mp4").arg(i));
            narrations << test::waitFor(
                mediaDurationSeconds(runner, dir + QStringLiteral("/narr_%1.wav").arg(i)));
        }
        const double d = timing::crossfadeLength(clips);
        QCOMPARE(d, 0.5);
        const double frame = 1.0 / 30;
        const auto near = [frame](double actual, double expected) {
            return qAbs(actual - expected) <= frame + 1e-9;
        };

        double start = 0;
        double lastEnd = 0;
        for (int i = 0; i < 3; ++i) {
            const QList<CaptionCue> cues = CaptionTiming::sceneCues(result.narration[i]);
            QVERIFY(!cues.isEmpty());
            const double nextStart = start + clips[i] - d;
            // A later scene's narration waits for the crossfade into it.
            const double lead = i > 0 ? d : 0;
            QCOMPARE(result.narration[i].lead, lead);
            // The first cue starts with the scene's narration, the last ends with it (or where
            // the next scene starts, if the voice ran into the crossfade).
            QVERIFY2(near(cues.first().start, start + lead),
                     qPrintable(QStringLiteral("scene %1 starts at %2, its clip at %3")
                                    .arg(i)
                                    .arg(cues.first().start)
                                    .arg(start)));
            double spokenEnd = start + lead + narrations[i];
            if (i < 2)
                spokenEnd = std::min(spokenEnd, nextStart);
            QVERIFY2(near(cues.last().end, spokenEnd),
                     qPrintable(QStringLiteral("scene %1 ends at %2, its narration at %3")
                                    .arg(i)
                                    .arg(cues.last().end)
                                    .arg(spokenEnd)));
            QVERIFY(cues.first().start >= lastEnd - 1e-9);
            for (const CaptionCue& cue : cues)
                QVERIFY(cue.start < cue.end);
            lastEnd = cues.last().end;
            start = nextStart;
        }
        QCOMPARE(CaptionTiming::sceneCues(result.narration[1]).size(), 2);
        // No caption outlasts the pictures.
        const double video = videoSeconds(runner, result.path);
        QVERIFY2(lastEnd <= video, qPrintable(QStringLiteral("%1 %2").arg(lastEnd).arg(video)));
    }
};

QTEST_GUILESS_MAIN(TestCaptionRender)
#include "tst_caption_render.moc"
