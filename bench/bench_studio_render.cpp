// The studio's render path (the render dialog's controller over the shell's render client)
// rendering the sample plan with "native" and with "ffmpeg" side by side, in turns, and how late
// the event loop runs while the native render paints: a 16 ms timer (the playback ticker's
// period) records how late each of its ticks comes. Real espeak-ng and ffmpeg, offscreen, in a
// temporary home. The native renderer paints with two threads, as corvena-studio sets it.
//
// Run: build/ci/bench/bench_studio_render [ROUNDS]            (all cores)
//      taskset -c 0,1 build/ci/bench/bench_studio_render [ROUNDS]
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
#include <QGuiApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace corvena;

namespace {

class NoDesktop final : public Desktop {
public:
    void open(const QString&) override {}
    QCoro::Task<bool> openUrl(QString) override { co_return true; }
    QCoro::Task<void> reveal(QString) override { co_return; }
};

// Gives no path for any save request, so no dialog window waits for an answer during an offscreen
// run.
class NoDialogs final : public FileDialogs {
public:
    std::optional<QString> saveFile(const QString&) override { return std::nullopt; }
};

struct Run {
    double seconds = 0;
    std::vector<double> lateMs; // each tick's lateness
};

// Takes its own copy because it sorts. The rank is rounded to the nearest index: for 5 values and
// p 0.99, 0.99 × 4 + 0.5 = 4.46 gives index 4, the largest. No values give 0.
double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[at];
}

// An even count gives the upper of the two middle values, not their mean: for 4 values, 0.5 × 3 +
// 0.5 = 2 picks index 2.
double median(std::vector<double> values) {
    return percentile(std::move(values), 0.5);
}

} // namespace

int main(int argc, char** argv) {
    // Must come before QGuiApplication is built, which reads the variable to choose its platform.
    // A value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Text that is no number reads as 0 and is raised to 1, so at least one round runs.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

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
    NoDialogs dialogs;
    // Built once and shared by every render, so both runtimes get the same scenes.
    const Json request = renderRequest(samplePlan());

    // Renders once with a new controller and blocks until it ends. The ticker lives on this same
    // thread, so its ticks arrive only as the event loop gets to them, and anything that holds the
    // thread shows up as lateness.
    const auto render = [&](const QString& runtime) {
        RenderDialogController controller({client,
                                           {},
                                           QStringLiteral("Bench"),
                                           provider,
                                           runtime,
                                           request,
                                           QString(),
                                           desktop,
                                           dialogs});
        Run run;
        QElapsedTimer lateness;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(16);
        qint64 expected = 16;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = lateness.elapsed();
            run.lateMs.push_back(double(std::max<qint64>(0, now - expected)));
            // The next tick is due 16 ms after this one came, not on a fixed grid, so one stall is
            // counted once. A tick due at 16 that comes at 50 records 34; the next is due at 66,
            // and coming at 64 it records 0.
            expected = now + 16;
        });
        QElapsedTimer clock;
        clock.start();
        lateness.start();
        // Started after the lateness clock, which the tick handler reads.
        ticker.start();
        test::waitFor(controller.renderNow(), std::chrono::minutes(10));
        ticker.stop();
        run.seconds = double(clock.elapsed()) / 1000;
        // A render that did not finish ends the whole program with status 1, so its time never
        // enters the ratios.
        if (controller.phase() != RenderDialogController::Phase::done) {
            std::fprintf(stderr, "the %s render failed: %s\n", qPrintable(runtime),
                         qPrintable(controller.failureMessage()));
            std::exit(1);
        }
        return run;
    };

    std::printf("studio render path, sample plan, %d cores available, %d rounds in turns\n",
                QThread::idealThreadCount(), rounds);
    std::printf("%-6s %10s %10s %8s %14s %14s\n", "round", "native s", "ffmpeg s", "ratio",
                "native p99 ms", "ffmpeg p99 ms");
    render(QStringLiteral("native")); // warm-up: fonts, caches, the voice list
    std::vector<double> ratios;
    std::vector<double> nativeLate;
    for (int r = 1; r <= rounds; ++r) {
        const Run fast = render(QStringLiteral("native"));
        const Run slow = render(QStringLiteral("ffmpeg"));
        // Below 1 means native was faster: 3 s against 10 s gives 0.30.
        ratios.push_back(fast.seconds / slow.seconds);
        // Ticks of all rounds are pooled, so a longer render weighs more. The warm-up's are left
        // out, as its result is dropped.
        nativeLate.insert(nativeLate.end(), fast.lateMs.begin(), fast.lateMs.end());
        std::printf("%-6d %10.1f %10.1f %8.2f %14.1f %14.1f\n", r, fast.seconds, slow.seconds,
                    fast.seconds / slow.seconds, percentile(fast.lateMs, 0.99),
                    percentile(slow.lateMs, 0.99));
    }
    std::printf("median ratio native / ffmpeg: %.2f (target 0.3 or less)\n", median(ratios));
    std::printf("event loop lateness during the native renders: p50 %.1f ms, p99 %.1f ms, max "
                "%.1f ms over %zu ticks (target p99 50 ms or less)\n",
                percentile(nativeLate, 0.5), percentile(nativeLate, 0.99),
                percentile(nativeLate, 1.0), nativeLate.size());
    // A missed target still ends with 0; the targets are only printed.
    return 0;
}
