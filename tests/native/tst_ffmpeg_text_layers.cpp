// The FFmpeg runtime as the programs wire it (the native renderer lends its painters): its
// clips show the card's texts as the native frame draws them, wrapped inside the title-safe
// area and shaped in every script, with the real espeak-ng, ffmpeg and ffprobe.
#include "ffmpeg/ffmpeg_commands.h"
#include "native/painted_text_layers.h"
#include "paint/app_theme.h"
#include "paint/frame_format.h"
#include "paint/video_frame_painter.h"
#include "support/native_world.h"
#include "support/wait_for.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTest>

using namespace corvena;

namespace {

const AppTheme& theme = AppTheme::dark();

struct Card {
    const char* name;
    const char16_t* headline;
    const char16_t* subtitle;
};

// The 200-character headline and the 123-character subtitle ran off both edges with drawtext;
// Hindi lost its shaping, Arabic its direction, the emoji their glyphs.
const std::array<Card, 2> cards{{
    {"long texts",
     u"Pollinators carry pollen between the flowers of nearly every fruit and vegetable we eat "
     u"and without them our harvests would shrink by a third, our diets would narrow and our "
     u"food would cost more",
     u"Bees, butterflies, moths, beetles and bats visit flowers for nectar and pollen and carry "
     u"the grains from one bloom to the next."},
    {"Hindi, Arabic and emoji", u"मधुमक्खियाँ हमारा भोजन बचाती हैं", u"النحل يطعم العالم 🐝🌻"},
}};

QString text(const char16_t* value) {
    return QString::fromUtf16(value);
}

// Where the card's texts are: pixels brighter than any ground either runtime lays.
QImage textMask(const QImage& frame) {
    QImage mask(frame.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < frame.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
        uchar* out = mask.scanLine(y);
        for (int x = 0; x < frame.width(); ++x)
            out[x] = std::max({qRed(line[x]), qGreen(line[x]), qBlue(line[x])}) > 110 ? 255 : 0;
    }
    return mask;
}

// The native frame of the card, settled, on its own ground.
QImage nativeFrame(const Card& card) {
    SceneCardValues values;
    values.headline = text(card.headline);
    values.subtitle = text(card.subtitle);
    values.accent = QColor::fromRgba(0xFF22D3EE);
    values.motion = false; // the FFmpeg runtime's cards are still
    const FrameFormat wide = FrameFormat::wide();
    QImage image(wide.frame, QImage::Format_RGB32);
    QPainter painter(&image);
    VideoFramePainter::paintScene(painter, QRectF(QPointF(0, 0), wide.frame),
                                  VideoFramePainter::videoCard(values), 0.8, 4.0, 1.0, theme, wide);
    return image;
}

// The share of the text pixels two frames have in common, and where the first one's are.
struct Overlap {
    double shared = 0;
    qint64 pixels = 0;
    QRect extent;
};

Overlap overlap(const QImage& seenFrame, const QImage& drawnFrame) {
    const QImage seen = textMask(seenFrame);
    const QImage drawn = textMask(drawnFrame);
    qint64 both = 0;
    Overlap result;
    for (int y = 0; y < seen.height(); ++y) {
        const uchar* a = seen.constScanLine(y);
        const uchar* b = drawn.constScanLine(y);
        for (int x = 0; x < seen.width(); ++x) {
            both += a[x] && b[x] ? 1 : 0;
            result.pixels += a[x] || b[x] ? 1 : 0;
            if (a[x])
                result.extent |= QRect(x, y, 1, 1);
        }
    }
    result.shared = result.pixels > 0 ? double(both) / double(result.pixels) : 0;
    return result;
}

// Frame 24 (0.8 s), once every layer has faded in.
QImage frameOf(const QString& video, const QString& png) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-i", video, "-vf",
                                            "select=eq(n\\,24)", "-frames:v", "1", png});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return {};
    return QImage(png).convertToFormat(QImage::Format_RGB32);
}

// The same glyphs in the same places, but for the edges the encoding softens, all inside the
// title-safe area: 5 % from every edge.
void looksNative(const QImage& frame, const Card& card) {
    QCOMPARE(frame.size(), QSize(1920, 1080));
    const Overlap found = overlap(frame, nativeFrame(card));
    QVERIFY(found.pixels > 2000);
    QVERIFY2(found.shared > 0.8,
             qPrintable(QStringLiteral("%1 of the text pixels shared").arg(found.shared)));
    QVERIFY2(QRect(96, 54, 1728, 972).contains(found.extent),
             qPrintable(QStringLiteral("text from %1,%2 to %3,%4")
                            .arg(found.extent.left())
                            .arg(found.extent.top())
                            .arg(found.extent.right())
                            .arg(found.extent.bottom())));
}

} // namespace

class TestFfmpegTextLayers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The clip's own command over the painted layers, without narration, so long texts stay
    // cheap to encode.
    void aClipShowsTheNativeLines_data() {
        QTest::addColumn<int>("card");
        // The card of scripts goes through the whole render below.
        for (int i = 0; i < int(cards.size()) - 1; ++i)
            QTest::newRow(cards[size_t(i)].name) << i;
    }
    void aClipShowsTheNativeLines() {
        QFETCH(int, card);
        test::NativeWorld world;
        RenderScene scene;
        scene.headline = text(cards[size_t(card)].headline);
        scene.subtitle = text(cards[size_t(card)].subtitle);
        const PaintedTextLayers painters;
        const TextLayers::Drawn drawn =
            painters.draw(scene, QStringLiteral("16:9"), world.file(QStringLiteral("layer_")));
        ffmpeg::ClipSpec clip;
        clip.duration = 0.85;
        clip.layers = drawn.layers;
        clip.frame = drawn.frame;
        clip.output = world.file(QStringLiteral("clip.mp4"));
        const CommandResult made =
            test::waitFor(world.runner.run(QStringLiteral("ffmpeg"), ffmpeg::clipArguments(clip)));
        QVERIFY2(made.exitCode == 0, qPrintable(ffmpeg::tail(made.stderrText)));
        looksNative(frameOf(clip.output, world.file(QStringLiteral("clip.png"))),
                    cards[size_t(card)]);
    }

    // As the programs wire it: the render client hands the native renderer's painters to the
    // FFmpeg runtime.
    void theFfmpegRuntimeDrawsWithThePainters() {
        test::NativeWorld world;
        const Card& card = cards.back();
        Json request = Json::array();
        request.push_back({{"headline", text(card.headline).toStdString()},
                           {"subtitle", text(card.subtitle).toStdString()},
                           {"seconds", 1.5}});
        RenderOptions options;
        options.keepWork = true; // the clip is looked at on its own
        test::waitFor(world.client.render(request, QStringLiteral("ffmpeg"), QString(), 0, options),
                      std::chrono::minutes(2));
        looksNative(frameOf(world.client.renderDir() + QStringLiteral("/clip_0.mp4"),
                            world.file(QStringLiteral("clip.png"))),
                    card);
    }
};

QTEST_MAIN(TestFfmpegTextLayers)
#include "tst_ffmpeg_text_layers.moc"
