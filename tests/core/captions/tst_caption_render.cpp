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

        double start = 0;
        double lastEnd = 0;
        for (int i = 0; i < 3; ++i) {
            const QList<CaptionCue> cues = CaptionTiming::sceneCues(result.narration[i]);
            QVERIFY(!cues.isEmpty());
            const double nextStart = start + clips[i] - d;
            // A later scene's narration waits for the crossfade into it.
            const double lead = i > 0 ? d : 0;
            QCOMPARE(result.narration[i].lead, lead);
            // The first cue starts with the scene's first word, the last ends with its last
            // word (or where the next scene starts, if the voice ran into the crossfade), both
            // where they are said in the joined video.
            const SpokenWords& words = result.narration[i].words;
            QVERIFY(!words.isEmpty());
            const double firstWord = start + lead + words.first().start;
            QVERIFY2(cues.first().start <= firstWord + 1e-9 &&
                         cues.first().start >= firstWord - 0.05 - 1e-9,
                     qPrintable(QStringLiteral("scene %1 starts at %2, its first word at %3")
                                    .arg(i)
                                    .arg(cues.first().start)
                                    .arg(firstWord)));
            double spokenEnd = start + lead + words.last().end;
            if (i < 2)
                spokenEnd = std::min(spokenEnd, nextStart);
            // A short last cue is held up to a second.
            const double latest = std::max(spokenEnd + 0.15, cues.last().start + 1.0);
            QVERIFY2(cues.last().end >= spokenEnd - 1e-9 && cues.last().end <= latest + 1e-9 &&
                         (i == 2 || cues.last().end <= nextStart + 1e-9),
                     qPrintable(QStringLiteral("scene %1 ends at %2, its last word at %3")
                                    .arg(i)
                                    .arg(cues.last().end)
                                    .arg(spokenEnd)));
            QVERIFY(narrations[i] > 0);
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
