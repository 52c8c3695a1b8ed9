// Figures for the studio's drawing: the preview card at 1280 × 720, the timeline at 1920 wide
// with 24 scenes, and one full studio refresh after an edit. Offscreen, release build.
#include "core/studio/studio_fixture.h"
#include "paint/app_theme.h"
#include "paint/scene_card_painter.h"
#include "paint/timeline_painter.h"
#include "paint/video_frame_painter.h"
#include "platform/platform_profile.h"
#include "ui/studio/studio_view.h"
#include "ui/theme/apply_theme.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace corvena;

namespace {

const QStringList stages{"idea", "script", "scene_plan", "assets", "edit", "compose", "publish"};

SceneCardValues chartCard() {
    SceneCardValues card;
    card.type = QStringLiteral("bar_chart");
    card.title = QStringLiteral("Megacities");
    card.headline = QStringLiteral("Largest megacities");
    card.subtitle = QStringLiteral("Population, millions");
    card.accent = QColor::fromRgba(0xFFA78BFA);
    card.chart = {{QStringLiteral("Tokyo"), 37},
                  {QStringLiteral("Delhi"), 32},
                  {QStringLiteral("Shanghai"), 29},
                  {QStringLiteral("Sao Paulo"), 22}};
    return card;
}

void paintCard(benchmark::State& state) {
    QImage image(1280, 720, QImage::Format_ARGB32_Premultiplied);
    SceneCardValues card = chartCard();
    if (state.range(0) >= 1) { // a photo scene: a full-size picture under the black layer
        card.hasImage = true;
        card.image = QImage(1920, 1080, QImage::Format_RGB32);
        card.image.fill(QColor(120, 90, 60));
    }
    if (state.range(0) == 2) // as the preview draws it: cropped and scaled once beforehand
        card.image = SceneCardPainter::coverImage(card.image, image.size());
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        SceneCardPainter::paint(painter, QRectF(0, 0, 1280, 720), card, AppTheme::dark());
    }
}
BENCHMARK(paintCard)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The preview as it plays: the video's frame at 1280 × 720 (a chart scene between a photo scene
// and a text scene, photos cropped once beforehand). 0: the chart settled; 1: its layers fading
// in during the crossfade from the photo scene.
void paintVideoFrame(benchmark::State& state) {
    const QSize size(1280, 720);
    SceneCardValues photo = VideoFramePainter::videoCard(chartCard());
    photo.type = QStringLiteral("hero_title");
    photo.chart.clear();
    photo.hasImage = true;
    QImage picture(1920, 1080, QImage::Format_RGB32);
    picture.fill(QColor(120, 90, 60));
    photo.image = SceneCardPainter::coverImage(picture, size);
    SceneCardValues text = VideoFramePainter::videoCard(chartCard());
    text.type = QStringLiteral("text_card");
    text.chart.clear();
    const QList<SceneCardValues> scenes{photo, VideoFramePainter::videoCard(chartCard()), text};
    const FrameTimeline timeline({4, 5, 4});
    const int frame = state.range(0) == 0 ? int((timeline.start(1) + 2) * FrameTimeline::fps)
                                          : int((timeline.start(1) + 0.2) * FrameTimeline::fps);
    for (auto _ : state) {
        const QImage image = VideoFramePainter::frame(size, scenes, timeline, frame,
                                                      AppTheme::dark(), FrameFormat::wide());
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(paintVideoFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void paintTimeline(benchmark::State& state) {
    TimelineValues values;
    values.stageNames = stages;
    values.stage = 2;
    for (int i = 0; i < 24; ++i)
        values.scenes << TimelineSceneValues{
            QStringLiteral("Scene %1").arg(i + 1), 2.5 + (i % 5) * 0.5,
            QColor::fromRgba(accentPalette[size_t(i % 4)]),
            i % 6 == 0 ? QString() : QStringLiteral("Narration of %1").arg(i)};
    values.total = 24 * 3.5;
    values.playhead = 40;
    values.selected = 7;
    QImage image(1920, 168, QImage::Format_ARGB32_Premultiplied);
    const TimelinePainter strip(AppTheme::dark()); // kept, as the timeline widget keeps it
    for (auto _ : state) {
        QPainter painter(&image);
        strip.paint(painter, image.size(), values);
    }
}
BENCHMARK(paintTimeline)->Unit(benchmark::kMillisecond);

// A keystroke in the inspector: the studio records it and schedules the project's write (a
// real file in the temporary folder, written by the saver's worker thread after its debounce),
// every panel is refreshed from it, and then (1) the window paints what changed, as the next
// frame does, or (2) the whole window is drawn into an image, an upper bound. Each iteration
// waits one debounce time in eight, so writes (with their fsync) run beside the edits as they
// would while typing; the time measured is the GUI thread's, keystroke to frame.
void refreshAfterEdit(benchmark::State& state) {
    test::StudioFixture f;
    QList<Scene> scenes;
    for (int i = 0; i < 24; ++i) {
        Scene scene = test::StudioFixture::scene(QStringLiteral("s%1").arg(i), i * 3.5,
                                                 (i + 1) * 3.5, QStringLiteral("Headline"));
        scene.type = i % 3 == 0 ? QStringLiteral("bar_chart") : QStringLiteral("text_card");
        scene.chartData = {{QStringLiteral("A"), 3}, {QStringLiteral("B"), 5}};
        scenes << scene;
    }
    auto studio = f.open(scenes);
    StudioView view(*studio, {f.provider, f.media, f.agent}, AppTheme::dark(),
                    PlatformProfile::linuxDesktop());
    view.resize(1440, 900);
    view.show();
    QApplication::processEvents();
    QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
    int n = 0;
    const auto mode = state.range(0);
    for (auto _ : state) {
        studio->updateScene(
            studio->scene().copyWith({.headline = QStringLiteral("Headline %1").arg(++n)}),
            QStringLiteral("headline"));
        if (n % 8 == 0) {
            state.PauseTiming();
            QTest::qWait(60); // past the fixture's debounce: a write starts on the worker
            state.ResumeTiming();
        }
        if (mode == 1)
            QApplication::processEvents(); // layout and the paint of the dirty regions
        else if (mode == 2)
            view.render(&frame);
    }
    view.close();
    studio->dispose();
    f.settleSaves();
    state.counters["writes"] = f.projects.writes.load();
}
BENCHMARK(refreshAfterEdit)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    applyTheme(application, AppTheme::dark());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
