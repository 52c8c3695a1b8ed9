// The FFmpeg runtime as the programs wire it (the native renderer lends its painters): its
// clips show the card's texts as the native frame draws them, wrapped inside the title-safe
// area and shaped in every script, with the real espeak-ng, ffmpeg and ffprobe.
#include "ffmpeg/ffmpeg_commands.h"
#include "native/card_values.h"
#include "native/frame_composer.h"
#include "native/painted_text_layers.h"
#include "paint/app_theme.h"
#include "paint/caption_painter.h"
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

// Frame 24 (0.8 s) by default, once every layer has faded in.
QImage frameOf(const QString& video, const QString& png, int frame = 24) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-y", "-i", video, "-vf",
                  QStringLiteral("select=eq(n\\,%1)").arg(frame), "-frames:v", "1", png});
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

// The frame's pixels in the accent (cyan): the word lit in "words" captions.
QImage accentMask(const QImage& frame) {
    QImage mask(frame.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < frame.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
        uchar* out = mask.scanLine(y);
        for (int x = 0; x < frame.width(); ++x)
            out[x] = qBlue(line[x]) > 150 && qRed(line[x]) < 110 ? 255 : 0;
    }
    return mask.convertToFormat(QImage::Format_RGB32);
}

// The frame as the native renderer paints it with its captions burned in, at frame `index`
// of a scene long enough that no fade of the video's end reaches it.
QImage nativeCaptioned(const RenderScene& scene, const QString& format,
                       const QList<CaptionCue>& cues, bool words, int index) {
    FrameComposer composer(
        {VideoScene::card(VideoFramePainter::videoCard(videoCardValues(scene, false)))},
        FrameTimeline({4.0}), theme, *FrameFormat::named(format), cues, true, words);
    return composer.image(index).convertToFormat(QImage::Format_RGB32);
}

// The caption's band in a frame of this format: where any caption stays.
QRect bandOf(const QString& format) {
    const FrameFormat shape = *FrameFormat::named(format);
    const qreal scale = qreal(shape.frame.height()) / shape.design.height();
    const QRectF band = CaptionPainter::band(QRectF(QPointF(0, 0), shape.design));
    return QRectF(band.topLeft() * scale, band.size() * scale).toAlignedRect();
}

// The same caption as the native frame, and the card's texts above it unchanged.
void captionLooksNative(const QImage& frame, const QImage& native, const QString& format,
                        bool words) {
    QCOMPARE(frame.size(), native.size());
    const Overlap card = overlap(frame, native);
    QVERIFY2(card.shared > 0.8,
             qPrintable(QStringLiteral("%1 of the card's text pixels shared").arg(card.shared)));
    const QRect band = bandOf(format);
    const Overlap caption = overlap(frame.copy(band), native.copy(band));
    QVERIFY(caption.pixels > 1000);
    QVERIFY2(caption.shared > 0.8,
             qPrintable(QStringLiteral("%1 of the caption's pixels shared").arg(caption.shared)));
    // In 9:16 the caption sits between 65 % and 78 % of the height, above the controls
    // short-video apps lay over the bottom fifth.
    if (format == QLatin1String("9:16")) {
        const QRect text = caption.extent.translated(band.topLeft());
        QVERIFY2(
            text.top() >= 0.65 * frame.height() && text.bottom() <= 0.78 * frame.height(),
            qPrintable(
                QStringLiteral("caption from row %1 to %2").arg(text.top()).arg(text.bottom())));
    }
    if (words) {
        const Overlap lit = overlap(accentMask(frame.copy(band)), accentMask(native.copy(band)));
        QVERIFY(lit.pixels > 100);
        QVERIFY2(lit.shared > 0.6,
                 qPrintable(QStringLiteral("%1 of the lit word's pixels shared").arg(lit.shared)));
    }
}

CaptionCue cue(double start, double end, const QString& text, QList<CaptionWord> words = {}) {
    return CaptionCue{start, end, text, std::move(words)};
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
        const TextLayers::Drawn drawn = painters.draw(scene, QStringLiteral("16:9"), false,
                                                      world.file(QStringLiteral("layer_")));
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

    // Burned captions in the tall and square frames: the card laid out above the caption's
    // band, each cue shown from its start to its end and, in "words", the word being said lit,
    // as the native frame draws them. Frame 24 (0.8 s) shows the second cue. A video behind
    // the card covers the frame, whatever its own shape.
    void burnedCaptionsLookNative_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("words");
        QTest::addColumn<bool>("video");
        QTest::newRow("9:16 over a wide video") << QStringLiteral("9:16") << false << true;
        QTest::newRow("1:1, words") << QStringLiteral("1:1") << true << false;
    }
    void burnedCaptionsLookNative() {
        QFETCH(QString, format);
        QFETCH(bool, words);
        QFETCH(bool, video);
        test::NativeWorld world;
        RenderScene scene;
        scene.headline = QStringLiteral("Bees feed the world");
        scene.subtitle = QStringLiteral("A third of what we eat needs a pollinator.");
        const QList<CaptionCue> cues{
            // Wider than the next cue's box, so it would show around it.
            cue(0.1, 0.5,
                QStringLiteral("Bees, butterflies and bats carry pollen\nfrom one "
                               "bloom of the meadow to the next"),
                {{0.1, 0.3, 0, 4}}),
            cue(0.5, 0.85, QStringLiteral("A third of our food\nneeds them"),
                {{0.5, 0.65, 0, 1}, {0.65, 0.75, 2, 5}, {0.75, 0.85, 26, 4}})};
        const PaintedTextLayers painters;
        const TextLayers::Drawn drawn =
            painters.draw(scene, format, true, world.file(QStringLiteral("layer_")));
        ffmpeg::ClipSpec clip;
        clip.duration = 0.85;
        clip.layers = drawn.layers;
        clip.frame = drawn.frame;
        clip.captions =
            painters.drawCaptions(scene, cues, format, words, world.file(QStringLiteral("cap_")));
        clip.output = world.file(QStringLiteral("clip.mp4"));
        if (video) {
            // Dark, so the texts stand out of it as out of the plain ground.
            clip.background = world.file(QStringLiteral("behind.mp4"));
            const CommandResult behind = test::waitFor(world.runner.run(
                QStringLiteral("ffmpeg"), {"-v", "error", "-f", "lavfi", "-i",
                                           "color=c=0x202830:s=320x180:d=1", clip.background}));
            QCOMPARE(behind.exitCode, 0);
        }
        const CommandResult made =
            test::waitFor(world.runner.run(QStringLiteral("ffmpeg"), ffmpeg::clipArguments(clip)));
        QVERIFY2(made.exitCode == 0, qPrintable(ffmpeg::tail(made.stderrText)));
        captionLooksNative(frameOf(clip.output, world.file(QStringLiteral("clip.png"))),
                           nativeCaptioned(scene, format, cues, words, 24), format, words);
    }

    // As the programs wire it: a 9:16 render on the FFmpeg runtime with burned captions, its
    // cues where the narration put them, looks as the native frame at the first cue.
    void theFfmpegRuntimeBurnsCaptionsIn() {
        test::NativeWorld world;
        Json request = Json::array();
        request.push_back({{"headline", "Bees feed the world"}, {"seconds", 1.5}});
        RenderOptions options;
        options.format = QStringLiteral("9:16");
        options.burnCaptions = true;
        const RenderResult result = test::waitFor(
            world.client.render(request, QStringLiteral("ffmpeg"), QString(), 0, options),
            std::chrono::minutes(2));
        const QList<CaptionCue> cues = CaptionTiming::cues(result.narration);
        QVERIFY(!cues.isEmpty());
        const int index = int((cues.first().start + cues.first().end) / 2 * 30);
        RenderScene scene;
        scene.headline = QStringLiteral("Bees feed the world");
        captionLooksNative(frameOf(result.path, world.file(QStringLiteral("frame.png")), index),
                           nativeCaptioned(scene, options.format, cues, false, index),
                           options.format, false);
    }
};

QTEST_MAIN(TestFfmpegTextLayers)
#include "tst_ffmpeg_text_layers.moc"
