// What the native renderer's own work costs per frame at 1920 × 1080, without the encoder: a
// frame while layers fade (background copy, texts, chart), a crossfade frame (two scenes), a
// still frame (made once per scene, then shared) and the 4:2:0 conversion alone. Then every
// frame of a whole video, in 16:9 and 9:16, with and without burned-in captions, and with
// motion on against off (charts building, the number counting, a photo drifting).
// Run: build/ci/bench/bench_native (QT_QPA_PLATFORM=offscreen is set when unset)
#include "captions/caption_timing.h"
#include "native/frame_composer.h"
#include "native/yuv_frame.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace corvena;

namespace {

// A camera-sized photo with detail all over, as JPEG bytes.
QByteArray photoBytes() {
    QImage image(4000, 2667, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 4000, 2667);
    sky.setColorAt(0, QColor(0x2B6CB0));
    sky.setColorAt(1, QColor(0xF6AD55));
    painter.fillRect(image.rect(), sky);
    for (int x = 0; x < 4000; x += 97)
        painter.fillRect(x, (x * 7) % 2400, 40, 260, QColor::fromHsv(x % 360, 160, 220));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

FrameComposer sampleComposer(FrameFormat format = FrameFormat::wide(), bool captions = false,
                             bool motion = false, bool photo = false) {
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
    chart.motion = motion;
    stat.motion = motion;
    SceneCardValues last = chart;
    QByteArray image;
    if (photo) {
        last = stat;
        last.type = QStringLiteral("text_card");
        last.headline = QStringLiteral("Megacities keep growing");
        last.hasImage = true;
        image = photoBytes();
    }
    // Narration as long as a scene's, in cues the way the captions split it.
    const QString spoken = QStringLiteral(
        "The largest megacities. Population, millions. Eight point one billion people sharing "
        "one connected planet");
    const QList<NarrationSpan> spans =
        CaptionTiming::spans({spoken, spoken, spoken}, {3.7, 3.7, 3.7}, {4, 4, 4}, 0.5);
    return FrameComposer(
        {VideoScene::card(chart), VideoScene::card(stat), VideoScene::card(last, std::move(image))},
        FrameTimeline({4, 4, 4}), AppTheme::dark(), std::move(format), CaptionTiming::cues(spans),
        captions);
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

// The same 11-second video with motion off and on: the cost of the moving frames (goal: on
// 1.5 times off or less), and with a drifting photo as its last scene.
void wholeVideoMotion(benchmark::State& state, bool motion, bool photo) {
    for (auto _ : state) {
        FrameComposer composer = sampleComposer(FrameFormat::wide(), false, motion, photo);
        for (int i = 0; i < composer.frameCount(); ++i) {
            benchmark::DoNotOptimize(composer.frame(i));
            composer.sent(i);
        }
        state.SetItemsProcessed(state.items_processed() + composer.frameCount());
    }
}
BENCHMARK_CAPTURE(wholeVideoMotion, still, false, false)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK_CAPTURE(wholeVideoMotion, moving, true, false)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK_CAPTURE(wholeVideoMotion, stillPhoto, false, true)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);
BENCHMARK_CAPTURE(wholeVideoMotion, movingPhoto, true, true)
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
