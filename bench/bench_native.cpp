// What the native renderer's own work costs per frame at 1920 × 1080, without the encoder: a
// frame while layers fade (background copy, texts, chart), a crossfade frame (two scenes), a
// still frame (made once per scene, then shared) and the 4:2:0 conversion alone. Then every
// frame of a whole video, in 16:9 and 9:16, with and without burned-in captions.
// Run: build/ci/bench/bench_native (QT_QPA_PLATFORM=offscreen is set when unset)
#include "captions/caption_timing.h"
#include "native/frame_composer.h"
#include "native/yuv_frame.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

using namespace corvena;

namespace {

FrameComposer sampleComposer(FrameFormat format = FrameFormat::wide(), bool captions = false) {
    SceneCardValues chart;
    chart.type = QStringLiteral("bar_chart");
    chart.title = QStringLiteral("Megacities");
    chart.headline = QStringLiteral("Largest megacities");
    chart.subtitle = QStringLiteral("Population, millions");
    chart.accent = QColor::fromRgba(0xFFA78BFA);
    chart.chart = {{QStringLiteral("Tokyo"), 37},
                   {QStringLiteral("Delhi"), 32},
                   {QStringLiteral("Shanghai"), 29},
                   {QStringLiteral("Sao Paulo"), 22}};
    SceneCardValues stat;
    stat.type = QStringLiteral("stat_card");
    stat.title = QStringLiteral("Population");
    stat.headline = QStringLiteral("8.1B");
    stat.subtitle = QStringLiteral("People sharing one connected planet");
    stat.accent = QColor::fromRgba(0xFF22D3EE);
    // Narration as long as a scene's, in cues the way the captions split it.
    const QString spoken = QStringLiteral(
        "The largest megacities. Population, millions. Eight point one billion people sharing "
        "one connected planet");
    const QList<NarrationSpan> spans =
        CaptionTiming::spans({spoken, spoken, spoken}, {3.7, 3.7, 3.7}, {4, 4, 4}, 0.5);
    return FrameComposer({VideoScene::card(chart), VideoScene::card(stat), VideoScene::card(chart)},
                         FrameTimeline({4, 4, 4}), AppTheme::dark(), std::move(format),
                         CaptionTiming::cues(spans), captions);
}

// Every frame of the 11-second video in order, as the stream asks for them: the figure is
// the mean per frame of a whole render's painting and conversion.
void wholeVideo(benchmark::State& state, FrameFormat format, bool captions) {
    for (auto _ : state) {
        FrameComposer composer = sampleComposer(format, captions);
        for (int i = 0; i < composer.frameCount(); ++i) {
            benchmark::DoNotOptimize(composer.frame(i));
            composer.sent(i);
        }
        state.SetItemsProcessed(state.items_processed() + composer.frameCount());
    }
}
BENCHMARK_CAPTURE(wholeVideo, wide, FrameFormat::wide(), false)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);
BENCHMARK_CAPTURE(wholeVideo, tall, FrameFormat::tall(), false)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);
BENCHMARK_CAPTURE(wholeVideo, wideCaptions, FrameFormat::wide(), true)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);
BENCHMARK_CAPTURE(wholeVideo, tallCaptions, FrameFormat::tall(), true)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);

void captionedFadingFrame(benchmark::State& state) {
    FrameComposer composer = sampleComposer(FrameFormat::tall(), true);
    const int frame = qRound(composer.timeline().start(1) * 30) + 18;
    for (auto _ : state)
        benchmark::DoNotOptimize(composer.frame(frame));
}
BENCHMARK(captionedFadingFrame)->Unit(benchmark::kMillisecond);

void fadingFrame(benchmark::State& state) {
    FrameComposer composer = sampleComposer();
    const int frame = qRound(composer.timeline().start(1) * 30) + 18; // 0.6 s into scene 2
    for (auto _ : state)
        benchmark::DoNotOptimize(composer.frame(frame));
}
BENCHMARK(fadingFrame)->Unit(benchmark::kMillisecond);

void crossfadeFrame(benchmark::State& state) {
    FrameComposer composer = sampleComposer();
    const int frame = qRound(composer.timeline().start(1) * 30) + 6; // inside the crossfade
    for (auto _ : state)
        benchmark::DoNotOptimize(composer.frame(frame));
}
BENCHMARK(crossfadeFrame)->Unit(benchmark::kMillisecond);

void stillFrame(benchmark::State& state) {
    FrameComposer composer = sampleComposer();
    const int frame = qRound(composer.timeline().start(1) * 30) + 60;
    composer.frame(frame);
    for (auto _ : state)
        benchmark::DoNotOptimize(composer.frame(frame));
}
BENCHMARK(stillFrame)->Unit(benchmark::kMicrosecond);

void convertToYuv(benchmark::State& state) {
    FrameComposer composer = sampleComposer();
    const QImage image = composer.image(100);
    QByteArray out(YuvFrame::size(1920, 1080), Qt::Uninitialized);
    for (auto _ : state) {
        YuvFrame::fromImage(image, out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * out.size());
}
BENCHMARK(convertToYuv)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
