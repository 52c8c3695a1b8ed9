// The tools a render runs, from the command log of the real runner. Native: the frames are
// encoded by one ffmpeg the renderer starts itself, the sound is made by one audio-only run
// (music and loudness included, the rest measured in memory) and the file by one mux that
// copies the video. FFmpeg path: the same one sound run, and the join writes the file. Nothing
// the sound needs grows with the scenes, and no scene's narration is measured by ffprobe: with
// 80 scenes the only probe is the music's.
#include "native/native_renderer.h"
#include "platform/http.h"
#include "runtimes/render_client.h"
#include "support/isolated_stores.h"
#include "support/loudness_probe.h"
#include "support/wait_for.h"
#include "tools/system_command_runner.h"
#include "voice/voice_settings.h"

#include <QMutex>
#include <QTest>

using namespace corvena;

namespace {

// The real runner, every run written down.
class LoggingRunner final : public CommandRunner {
public:
    explicit LoggingRunner(CommandRunner& real)
        : m_real(real) {}

    struct Run {
        QString program;
        QStringList arguments;
    };
    QList<Run> runs;

    QCoro::Task<CommandResult> run(QString program, QStringList arguments,
                                   RunOptions options) override {
        runs << Run{program, arguments};
        return m_real.run(std::move(program), std::move(arguments), std::move(options));
    }
    bool spawn(QString program, QStringList arguments) override {
        return m_real.spawn(std::move(program), std::move(arguments));
    }
    QCoro::Task<bool> launch(QString program, QStringList arguments,
                             std::chrono::milliseconds moment) override {
        return m_real.launch(std::move(program), std::move(arguments), moment);
    }
    QCoro::Task<bool> exists(QString tool) override { return m_real.exists(std::move(tool)); }

private:
    CommandRunner& m_real;
};

bool named(const LoggingRunner::Run& run, const char* tool) {
    return run.program == QLatin1String(tool) || run.program.endsWith(QLatin1Char('/') + tool);
}

// Whether an ffmpeg run makes sound alone: it maps no video stream.
bool audioOnly(const LoggingRunner::Run& run) {
    return named(run, "ffmpeg") && !run.arguments.contains(QStringLiteral("0:v:0")) &&
           !run.arguments.contains(QStringLiteral("-c:v"));
}

// Whether a run works on one scene's narration (its synthesis: the file it writes or measures
// is the scene's), not on the render as a whole.
bool onNarration(const LoggingRunner::Run& run) {
    return !run.arguments.isEmpty() && run.arguments.last().contains(QLatin1String("/narr_"));
}

} // namespace

class TestNativeToolRuns : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theRenderRunsOneSoundRun_data() {
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<int>("scenes");
        // Eighty scenes of one word each, at a sixth of the frame: nothing runs per scene.
        QTest::newRow("native") << "native" << 80;
        // Clips and join pieces are video runs; three scenes are enough to join in pieces.
        QTest::newRow("ffmpeg") << "ffmpeg" << 3;
    }
    void theRenderRunsOneSoundRun() {
        QFETCH(QString, runtime);
        QFETCH(int, scenes);
        test::IsolatedStores stores;
        SystemCommandRunner system;
        LoggingRunner runner(system);
        VoiceSettings voice{stores.preferences, stores.secrets, runner};
        Http http;
        NativeRenderer native{system, http};
        native.setFrameScale(1.0 / 6);
        RenderClient client{runner, voice, PlatformProfile::host(), QStringList(), &native};
        const QString bed = stores.env.root() + QStringLiteral("/bed.wav");
        test::makeTone(bed, 12500, 4, 0.1);

        Json plan = Json::array();
        for (int i = 0; i < scenes; ++i)
            plan.push_back({{"title", "Step"},
                            {"headline", QString::number(i + 1).toStdString()},
                            {"seconds", 1.5}});
        RenderOptions options;
        options.music = MusicBed{bed, MusicBed::defaultLevel, true};
        const RenderResult result =
            test::waitFor(client.render(plan, runtime, QString(), 0, std::move(options)),
                          std::chrono::minutes(2));
        QVERIFY(result.bytes > 0);
        QCOMPARE(result.narration.size(), scenes);

        int sound = 0;
        int muxes = 0;
        int probes = 0;
        int remuxes = 0;
        QStringList seen;
        for (const LoggingRunner::Run& run : runner.runs) {
            if (named(run, "espeak-ng"))
                continue;
            seen << QFileInfo(run.program).fileName() + QLatin1Char(' ') +
                        run.arguments.join(QLatin1Char(' ')).left(160);
            if (run.arguments.last().endsWith(QLatin1String(".mixed.mp4")))
                ++remuxes;
            // A scene's narration is measured from its own samples, never by a tool.
            if (named(run, "ffprobe"))
                ++probes;
            else if (onNarration(run))
                continue;
            else if (audioOnly(run))
                ++sound;
            else if (named(run, "ffmpeg"))
                ++muxes;
        }
        const QString log = seen.join(QLatin1Char('\n'));
        QVERIFY2(sound == 1, qPrintable(log));
        // The native encode is not the runner's; its one mux is. The FFmpeg path's join writes
        // the finished file: no remux after it.
        if (runtime == QLatin1String("native"))
            QVERIFY2(muxes == 1, qPrintable(log));
        QVERIFY2(remuxes == 0, qPrintable(log));
        // The music's length, once: never a probe per scene or of the renderer's own files.
        QVERIFY2(probes == 1, qPrintable(log));
        const QString missed = test::missedFigures(test::loudness(result.path));
        QVERIFY2(missed.isEmpty(), qPrintable(missed));
    }
};

QTEST_MAIN(TestNativeToolRuns)
#include "tst_native_tool_runs.moc"
