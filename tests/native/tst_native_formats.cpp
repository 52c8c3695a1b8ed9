// The native renderer's formats and burned-in captions, with the real ffmpeg and espeak-ng:
// each format's size, and a decoded frame with the caption box in its place and the card's
// texts inside the frame and above the captions.
#include "captions/caption_timing.h"
#include "native/native_renderer.h"
#include "paint/app_theme.h"
#include "paint/caption_painter.h"
#include "paint/frame_format.h"
#include "paint/video_card_painter.h"
#include "platform/http.h"
#include "runtimes/render_client.h"
#include "support/isolated_stores.h"
#include "support/wait_for.h"
#include "tools/system_command_runner.h"
#include "voice/voice_settings.h"

#include <QImage>
#include <QProcess>
#include <QTest>

using namespace corvena;

namespace {

// Bound during static initialization, before QTEST_MAIN creates its application object. The
// expected caption and card layouts are both computed from this theme, so they match the video
// only if it is rendered with the same one.
const AppTheme& theme = AppTheme::dark();

// The caption check expects this headline and subtitle joined as one cue, and the expected layout
// repeats these values by hand, so a change here has to be made there too.
const char* const plan = R"([
    {"title": "Cities", "type": "bar_chart", "headline": "Tokyo leads",
     "subtitle": "in millions", "seconds": 2, "accent": "a78bfa",
     "chartData": [{"label": "Tokyo", "value": 37}, {"label": "Delhi", "value": 32},
                   {"label": "Shanghai", "value": 29}, {"label": "Sao Paulo", "value": 22},
                   {"label": "Mexico", "value": 21.5}, {"label": "Cairo", "value": 21}]}
])";

// Scales design units to frame pixels. Fractions round outwards, so the result encloses the whole
// scaled rectangle.
QRect toFrame(const QRectF& design, qreal scale) {
    return QRectF(design.topLeft() * scale, design.size() * scale).toAlignedRect();
}

// Counts the pixels strictly lighter than the limit on the 0 to 255 scale. White is 255, while the
// accent a78bfa is (250 + 139) / 2, about 194, so it counts at 150 but not at 200 or 235. The box
// is clipped to the image: one lying wholly outside gives 0.
int brightPixels(const QImage& image, const QRect& box, int lightness = 200) {
    int count = 0;
    const QRect inside = box.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += image.pixelColor(x, y).lightness() > lightness ? 1 : 0;
    }
    return count;
}

} // namespace

class TestNativeFormats : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row's value is passed both to the render options and to the lookup of the expected
    // sizes.
    void eachFormatWithBurnedCaptions_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("16:9") << "16:9";
        QTest::newRow("9:16") << "9:16";
        QTest::newRow("1:1") << "1:1";
    }
    void eachFormatWithBurnedCaptions() {
        QFETCH(QString, format);
        const FrameFormat shape = *FrameFormat::named(format);
        test::IsolatedStores stores;
        SystemCommandRunner runner;
        VoiceSettings voice(stores.preferences, stores.secrets, runner);
        Http http;
        NativeRenderer native(runner, http);
        // The client gets the renderer by address, so the renderer is declared first and destroyed
        // after it.
        RenderClient client(runner, voice, PlatformProfile::host(), QStringList(), &native);
        RenderOptions options;
        options.format = format;
        options.burnCaptions = true;
        const RenderResult result =
            test::waitFor(client.render(Json::parse(plan), QStringLiteral("native"), QString(), 0,
                                        std::move(options)),
                          std::chrono::minutes(2));
        const QString output = result.path;

        QProcess probe;
        probe.start(QStringLiteral("ffprobe"),
                    {"-v", "error", "-select_streams", "v:0", "-show_entries",
                     "stream=width,height,sample_aspect_ratio", "-of", "csv=p=0", output});
        QVERIFY(probe.waitForFinished(30000));
        // Square pixels, said so: sites and players read the shape from it.
        QCOMPARE(QString::fromLatin1(probe.readAllStandardOutput().trimmed()),
                 QStringLiteral("%1,%2,1:1").arg(shape.frame.width()).arg(shape.frame.height()));

        // A settled frame while the narration's one cue shows.
        const QList<CaptionCue> cues = CaptionTiming::cues(result.narration);
        // A failed comparison leaves the test here, so the first cue is read only when it exists.
        QCOMPARE(cues.size(), 1);
        QCOMPARE(cues[0].text, QStringLiteral("Tokyo leads. in millions"));
        // Stays 0.1 s clear of the cue's end: a cue ending at 1.0 s is sampled at 0.9 s, which is
        // frame 27 at 30 frames per second.
        const double at = std::min(1.0, cues[0].end - 0.1);
        QVERIFY2(at > 0.8, qPrintable(QString::number(cues[0].end)));
        const QString png = stores.env.root() + QStringLiteral("/frame.png");
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-v", "error", "-y", "-i", output, "-vf",
                      QStringLiteral("select=eq(n\\,%1)").arg(qRound(at * 30)), "-frames:v", "1",
                      png});
        // A finished process may still have failed, so the exit code is checked separately.
        QVERIFY(ffmpeg.waitForFinished(60000));
        QCOMPARE(ffmpeg.exitCode(), 0);
        const QImage frame = QImage(png).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(frame.size(), shape.frame);

        // One factor, taken from the widths, serves both axes, which relies on the frame and the
        // design having the same proportions.
        const qreal scale = shape.frame.width() / shape.design.width();
        const QRectF design(QPointF(0, 0), shape.design);
        const CaptionPainter::Layout caption = CaptionPainter::layout(design, cues[0].text, theme);
        const QRect box = toFrame(caption.box, scale);
        QVERIFY(toFrame(CaptionPainter::safeArea(design), scale).contains(box));
        // The box darkens the card under it: just inside its left edge it is darker than just
        // outside; its text is white; above it the card shows no caption.
        const int y = box.center().y();
        const int pad = int(caption.pixels * scale / 4);
        const QColor in = frame.pixelColor(box.left() + pad, y);
        const QColor out = frame.pixelColor(box.left() - pad, y);
        QVERIFY2(in.lightness() + 8 < out.lightness(),
                 qPrintable(QStringLiteral("%1 %2").arg(in.name(), out.name())));
        QVERIFY(brightPixels(frame, toFrame(caption.text, scale), 235) > 200);
        // A strip 4 pixels high, ending pad rows above the box: with the box's top at 600, its
        // height 80 and pad 18, it covers rows 578 to 581.
        QCOMPARE(brightPixels(frame, box.adjusted(0, -pad - 4, 0, -box.height() - pad), 235), 0);

        // The card's texts: the headline where the painter put it, above the captions, and
        // nothing bright at the frame's edges.
        SceneCardValues values;
        values.type = QStringLiteral("bar_chart");
        values.title = QStringLiteral("Cities");
        values.headline = QStringLiteral("Tokyo leads");
        values.subtitle = QStringLiteral("in millions");
        values.accent = QColor::fromRgb(0xa78bfa);
        values.chart = {{"Tokyo", 37},     {"Delhi", 32},    {"Shanghai", 29},
                        {"Sao Paulo", 22}, {"Mexico", 21.5}, {"Cairo", 21}};
        values.chrome = false;
        values.fullChart = true;
        const SceneCardPainter::Layout placed =
            VideoCardPainter::placed(VideoCardPainter::fit(values, design, true, theme));
        const QRect headline = toFrame(placed.headline, scale);
        // Needed before counting, because the count clips its box and would accept a headline
        // partly outside the frame.
        QVERIFY(frame.rect().contains(headline));
        QVERIFY(brightPixels(frame, headline) > 500);
        QVERIFY(toFrame(placed.subtitle, scale).bottom() < box.top());
        // A fiftieth of the height, rounded down, on all four sides: 21 pixels for a height of
        // 1080. The lower limit of 150 also catches the accent colour, not just white text.
        const int edge = shape.frame.height() / 50;
        for (const QRect& strip : {QRect(0, 0, frame.width(), edge),
                                   QRect(0, frame.height() - edge, frame.width(), edge),
                                   QRect(0, 0, edge, frame.height()),
                                   QRect(frame.width() - edge, 0, edge, frame.height())})
            QCOMPARE(brightPixels(frame, strip, 150), 0);
    }
};

QTEST_MAIN(TestNativeFormats)
#include "tst_native_formats.moc"
