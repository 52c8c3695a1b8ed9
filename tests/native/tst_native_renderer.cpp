// Renders with the real ffmpeg, ffprobe and espeak-ng, and reads the frames back from the
// video. One short five-scene plan serves every check, to keep the suite fast. It renders with
// motion off, so its frames are the still cards on their fade schedule, drawn here by hand.
#include "paint/app_theme.h"
#include "paint/chart_painter.h"
#include "paint/scene_card_painter.h"
#include "support/native_world.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTest>

using namespace corvena;

namespace {

// Both sides of a comparison depend on this theme: the cards painted by hand and the layouts that
// tell a test where to look. Colours differ only by compression as long as the render uses the
// dark theme too.
const AppTheme& theme = AppTheme::dark();
// The layouts below are computed on a 960 by 540 card and doubled to reach these pixels. Another
// size here needs another factor there.
constexpr QSize frameSize{1920, 1080};
// Each scene starts this many seconds before the one before it ends, so four joins shorten the
// five-scene video by 2 s.
constexpr double crossfade = 0.5;

// The plan: scenes 0 to 2 and 4 have no narrated text (a title is not spoken), so they last
// exactly their seconds and the scenes' starts are known; scene 3 is narrated.
const char* const plan = R"([
    {"title": "Cities", "type": "bar_chart", "headline": "", "seconds": 2, "accent": "a78bfa",
     "chartData": [{"label": "Tokyo", "value": 37}, {"label": "Delhi", "value": 32},
                   {"label": "Shanghai", "value": 29}, {"label": "Sao Paulo", "value": 22}]},
    {"title": "Photo", "type": "text_card", "headline": "", "seconds": 2, "accent": "22d3ee",
     "imageUrl": "PHOTO"},
    {"title": "Hidden", "type": "text_card", "headline": "", "seconds": 2, "accent": "#F59E0B"},
    {"title": "Typed", "type": "text_card", "headline": "50% \\ {x}", "subtitle": "as typed",
     "seconds": 2.5, "accent": "34d399"},
    {"title": "Share", "type": "pie_chart", "headline": "", "seconds": 2, "accent": "f59e0b",
     "chartData": [{"label": "A", "value": 1}, {"label": "B", "value": 1}]}
])";

// Seconds at which a scene begins: 0, 1.5, 3 and 4.5 for scenes 0 to 3. The formula counts on
// every earlier scene lasting exactly 2 s, so it does not hold for scene 4, which follows the
// narrated scene of at least 2.5 s.
double sceneStart(int scene) {
    return scene * (2 - crossfade);
}

// Builds the values a scene of the plan is expected to be painted with. The accent is 0xAARRGGBB,
// so it needs FF in front to be opaque, unlike the six digits in the plan. Opacities keep their
// defaults, and a test that looks at a fade sets them afterwards.
SceneCardValues videoCard(const QString& type, const QString& title, const QString& headline,
                          const QString& subtitle, quint32 accent) {
    SceneCardValues values;
    values.type = type;
    values.title = title;
    values.headline = headline;
    values.subtitle = subtitle;
    values.accent = QColor::fromRgba(accent);
    values.chrome = false;
    values.fullChart = true;
    return values;
}

// The card painter's own frame of a scene.
QImage painterFrame(const SceneCardValues& values, double brightness = 1) {
    QImage image(frameSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is filled before anything is painted or blended
    // on it.
    image.fill(Qt::black);
    QPainter painter(&image);
    SceneCardPainter::paintScaled(painter, QRectF(QPointF(0, 0), frameSize), values, theme);
    // Dimming is a black layer over the finished card: brightness 0.4 gives alpha 153 of 255,
    // which leaves 40 % of each colour. At 1 the layer is skipped.
    if (brightness < 1)
        painter.fillRect(image.rect(), QColor(0, 0, 0, qRound((1 - brightness) * 255)));
    return image;
}

// Every channel has to be within the tolerance, the limit included. Negated, it means that at
// least one channel is further away, which is how the tests say "this is not the bar's colour".
bool near(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Mean absolute difference per channel, and the share of pixels off by more than 24 in any.
struct Difference {
    // On the 0 to 255 scale of a channel.
    double mean = 0;
    // From 0 to 1, not a percentage.
    double farShare = 0;
};

// The box must not be empty, since its area is the divisor, and must lie inside both images.
Difference difference(const QImage& a, const QImage& b, const QRect& box) {
    double sum = 0;
    qint64 far = 0;
    // QRect's bottom() and right() are the last row and column inside the box, hence "<=" in both
    // loops.
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            const int dr = std::abs(p.red() - q.red());
            const int dg = std::abs(p.green() - q.green());
            const int db = std::abs(p.blue() - q.blue());
            sum += dr + dg + db;
            // A pixel counts once however many channels are off: differences of 30, 0 and 0 add 30
            // to the sum and 1 to this count.
            far += std::max({dr, dg, db}) > 24 ? 1 : 0;
        }
    }
    const double pixels = double(box.width()) * box.height();
    return {sum / (3 * pixels), double(far) / pixels};
}

} // namespace

// One render in initTestCase feeds every test: they only read m_result and the video it names, so
// they do not depend on each other's order. Picture tests take a frame with decodedFrame and
// compare it either with single colours at points the painters' layout gives, or with a card
// painted by painterFrame. The others ask ffprobe or ffmpeg for times, keyframes and samples.
class TestNativeRenderer : public QObject {
    Q_OBJECT

private:
    // Holds the stores and the client that rendered the video, and its root folder takes the photo
    // and the decoded frames, so it has to live as long as the tests run.
    std::unique_ptr<test::NativeWorld> m_world;
    RenderResult m_result;

    QString video() const { return m_result.path; }

    // Turns the time into a frame number at 30 frames per second (5.7 s is frame 171) and has
    // ffmpeg write just that frame as a PNG. Choosing by number avoids the rounding of a seek by
    // time.
    QImage decodedFrame(double seconds) {
        const int frame = qRound(seconds * 30);
        const QString png = m_world->stores.env.root() + QStringLiteral("/frame_%1.png").arg(frame);
        QProcess ffmpeg;
        // The backslash keeps the comma inside eq(); a bare one would end the filter. "-y" matters
        // when two tests ask for the same frame, since the file is named by its number.
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-v", "error", "-y", "-i", video(), "-vf",
                      QStringLiteral("select=eq(n\\,%1)").arg(frame), "-frames:v", "1", png});
        // The check macros leave with a plain return, which does not compile in a function that
        // returns an image, so they run in a lambda. A failure is recorded against the running
        // test, but only the lambda ends.
        [&] {
            QVERIFY(ffmpeg.waitForFinished(60000));
            QCOMPARE(ffmpeg.exitCode(), 0);
        }();
        QImage image(png);
        return image.convertToFormat(QImage::Format_RGB32);
    }

    // Takes an ffprobe stream specifier such as "v:0". Output that is not a number gives 0.
    double streamSeconds(const QString& stream) {
        QProcess ffprobe;
        ffprobe.start(QStringLiteral("ffprobe"),
                      {"-v", "error", "-select_streams", stream, "-show_entries", "stream=duration",
                       "-of", "csv=p=0", video()});
        ffprobe.waitForFinished(30000);
        return ffprobe.readAllStandardOutput().trimmed().toDouble();
    }

private Q_SLOTS:
    // Qt Test runs this once before the tests, and a failure here keeps them from running.
    void initTestCase() {
        m_world = std::make_unique<test::NativeWorld>();

        // A local photo: red on its left half, blue on its right.
        QImage photo(800, 450, QImage::Format_RGB32);
        photo.fill(QColor(200, 0, 0));
        // The painter is a temporary, so it has finished with the image before the save below.
        QPainter(&photo).fillRect(400, 0, 400, 450, QColor(0, 0, 200));
        const QString photoPath = m_world->stores.env.root() + QStringLiteral("/photo.png");
        QVERIFY(photo.save(photoPath));

        std::string request = plan;
        // The search is case-sensitive: it passes over the scene's title "Photo" and finds the
        // placeholder, whose five letters are replaced.
        request.replace(request.find("PHOTO"), 5, photoPath.toStdString());
        const QString output = m_world->client.renderDir() + QStringLiteral("/render.mp4");
        RenderOptions still;
        still.motion = false;
        m_result =
            test::waitFor(m_world->client.render(Json::parse(request), QStringLiteral("native"),
                                                 QString(), 0, still),
                          std::chrono::minutes(5));
        QCOMPARE(m_result.path, output);
        QVERIFY(m_result.bytes > 0);
        // The finished video must leave no partial file beside it.
        QVERIFY(!QFile::exists(output + QStringLiteral(".part")));
    }

    void audioAndVideoLast() {
        const double videoSeconds = streamSeconds(QStringLiteral("v:0"));
        const double audioSeconds = streamSeconds(QStringLiteral("a:0"));
        QVERIFY2(
            std::abs(videoSeconds - audioSeconds) < 0.05,
            qPrintable(QStringLiteral("video %1 audio %2").arg(videoSeconds).arg(audioSeconds)));
        // Comparing the two streams alone would accept two equally wrong lengths, so the video is
        // also held to the length the result reports. The tolerance of 0.05 s is one and a half
        // frames.
        QVERIFY2(std::abs(videoSeconds - m_result.seconds) < 0.05,
                 qPrintable(QString::number(m_result.seconds)));
        // Four scenes of 2 s, the narrated one at least 2.5 s, four crossfades of 0.5 s.
        QVERIFY(m_result.seconds >= 4 * 2 + 2.5 - 4 * crossfade - 1e-9);

        QProcess ffprobe;
        ffprobe.start(QStringLiteral("ffprobe"),
                      {"-v", "error", "-select_streams", "a:0", "-show_entries",
                       "stream=codec_name,sample_rate,channels", "-of", "csv=p=0", video()});
        ffprobe.waitForFinished(30000);
        QCOMPARE(ffprobe.readAllStandardOutput().trimmed(), QByteArray("aac,48000,2"));
    }

    void keyframesComeEveryTwoSeconds() {
        QProcess ffprobe;
        // Skipping all but keyframes makes ffprobe list only their times, one on each line.
        ffprobe.start(QStringLiteral("ffprobe"),
                      {"-v", "error", "-select_streams", "v:0", "-skip_frame", "nokey",
                       "-show_entries", "frame=pts_time", "-of", "csv=p=0", video()});
        QVERIFY(ffprobe.waitForFinished(30000));
        QList<double> keys;
        for (const QByteArray& line : ffprobe.readAllStandardOutput().split('\n')) {
            if (!line.trimmed().isEmpty())
                keys << line.trimmed().replace(',', "").toDouble();
        }
        // The last frame starts a frame before the end.
        keys << m_result.seconds - 1.0 / 30;
        // The end time was appended, so this asks for at least four real keyframes. Without it,
        // empty output would pass, as the loop would have nothing to compare.
        QVERIFY(keys.size() >= 5);
        for (qsizetype i = 1; i < keys.size(); ++i)
            QVERIFY2(keys[i] - keys[i - 1] <= 2.0 + 1e-3,
                     qPrintable(
                         QStringLiteral("keyframes at %1 and %2 s").arg(keys[i - 1]).arg(keys[i])));
    }

    void theLastFrameIsBlack() {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-sseof", "-0.2", "-i", video(),
                                                "-vf", "format=gray", "-f", "rawvideo", "-"});
        QVERIFY(ffmpeg.waitForFinished(60000));
        const QByteArray grey = ffmpeg.readAllStandardOutput();
        const qsizetype frame = qsizetype(frameSize.width()) * frameSize.height();
        // Keeps the start of the last frame, counted back from the end, from being negative.
        QVERIFY(grey.size() >= frame);
        // With one byte for each pixel, the last 2,073,600 bytes are the last frame whole.
        double sum = 0;
        for (qsizetype i = grey.size() - frame; i < grey.size(); ++i)
            sum += uchar(grey[i]);
        // Black is luma 16 in the video's limited range.
        QVERIFY2(sum / double(frame) < 16.5, qPrintable(QString::number(sum / double(frame))));
    }

    void narrationStaysWithItsScene() {
        // The audio as 8 kHz mono samples; only scene 3 speaks.
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-v", "error", "-i", video(), "-ac", "1", "-ar", "8000", "-f", "s16le", "-"});
        QVERIFY(ffmpeg.waitForFinished(60000));
        const QByteArray pcm = ffmpeg.readAllStandardOutput();
        const auto* samples = reinterpret_cast<const qint16*>(pcm.constData());
        const qsizetype count = pcm.size() / 2;
        // Root mean square of the samples between two times, in 16-bit units. A window beyond the
        // end of the audio gives 0, because the divisor is kept at 1 or more.
        const auto loudness = [&](double from, double to) {
            double sum = 0;
            const qsizetype first = qsizetype(from * 8000);
            const qsizetype last = std::min(count, qsizetype(to * 8000));
            for (qsizetype i = first; i < last; ++i)
                sum += double(samples[i]) * samples[i];
            return std::sqrt(sum / double(std::max<qsizetype>(1, last - first)));
        };
        // The silence is measured from 0 to 4.45 s and the voice from 5 to 6 s, which leaves room
        // around the scene's start at 4.5 s. The limits 30 and 300 are about -61 and -41 dB of
        // full scale.
        const double before = loudness(0, sceneStart(3) - 0.05);
        const double during = loudness(sceneStart(3) + 0.5, sceneStart(3) + 1.5);
        QVERIFY2(before < 30 && during > 300,
                 qPrintable(QStringLiteral("before %1, during %2").arg(before).arg(during)));
    }

    void aBarChartShowsItsBars() {
        const QImage frame = decodedFrame(sceneStart(0) + 1.0);
        SceneCardValues values = videoCard("bar_chart", "Cities", "", "", 0xFFA78BFA);
        values.chart = {{"Tokyo", 37}, {"Delhi", 32}, {"Shanghai", 29}, {"Sao Paulo", 22}};
        const auto layout = SceneCardPainter::layout(values, QRectF(0, 0, 960, 540), theme);
        // The same layout and column code the painter offers gives the bars' places, so the test
        // holds no coordinates of its own.
        const auto columns = ChartPainter::columns(values.chart, layout.chart, theme);
        QCOMPARE(columns.size(), 4);
        // The first bar has the scene's accent, and the others follow in the order of the data.
        const QList<quint32> colours{0xFFA78BFA, 0xFF22D3EE, 0xFFF59E0B, 0xFF34D399};
        for (qsizetype i = 0; i < columns.size(); ++i) {
            // Near the top and near the bottom of each bar, and just beside it.
            const QRectF bar(columns[i].bar.topLeft() * 2, columns[i].bar.size() * 2);
            // Two heights show that the bar is filled along its length and not just at one spot.
            for (const qreal at : {0.15, 0.85}) {
                const QPoint inside(qRound(bar.center().x()),
                                    qRound(bar.top() + at * bar.height()));
                QVERIFY2(near(frame.pixelColor(inside), QColor::fromRgba(colours[i]), 10),
                         qPrintable(frame.pixelColor(inside).name()));
            }
            const QPoint beside(qRound(bar.left() - 12), qRound(bar.center().y()));
            QVERIFY(!near(frame.pixelColor(beside), QColor::fromRgba(colours[i]), 60));
        }
        // The tallest bar stands where the painter puts it: the background just above it.
        const QPoint above(qRound(columns[0].bar.center().x() * 2),
                           qRound(columns[0].bar.top() * 2 - 6));
        // Tokyo's 37 is the largest value, so the first column is the tallest.
        QVERIFY(!near(frame.pixelColor(above), QColor::fromRgba(colours[0]), 60));
    }

    void aPhotoShowsUnderTheDarkLayer() {
        // The photo has the frame's own 16:9 shape. The points below lie well to either side of
        // the middle at x = 960, where red meets blue, and 200 × 0.45 gives the expected 90.
        const QImage frame = decodedFrame(sceneStart(1) + 1.0);
        // 45 % of the photo's colours come through the black layer.
        QVERIFY2(near(frame.pixelColor(300, 900), QColor(90, 0, 0), 8),
                 qPrintable(frame.pixelColor(300, 900).name()));
        QVERIFY2(near(frame.pixelColor(1600, 900), QColor(0, 0, 90), 8),
                 qPrintable(frame.pixelColor(1600, 900).name()));
    }

    void aFrameMatchesThePaintersImage_data() {
        QTest::addColumn<double>("at");
        QTest::addColumn<double>("titleOpacity");
        QTest::addColumn<double>("chartOpacity");
        QTest::addColumn<double>("brightness");
        // 0.2 s in: the video rises from black (0.4), the kicker is at two thirds, the chart
        // still waits; 1.0 s in everything shows.
        QTest::newRow("fading in") << 0.2 << 0.2 / 0.3 << 0.0 << 0.4;
        QTest::newRow("settled") << 1.0 << 1.0 << 1.0 << 1.0;
    }
    void aFrameMatchesThePaintersImage() {
        QFETCH(double, at);
        QFETCH(double, titleOpacity);
        QFETCH(double, chartOpacity);
        QFETCH(double, brightness);
        SceneCardValues values = videoCard("bar_chart", "Cities", "", "", 0xFFA78BFA);
        values.chart = {{"Tokyo", 37}, {"Delhi", 32}, {"Shanghai", 29}, {"Sao Paulo", 22}};
        values.opacity.title = titleOpacity;
        values.opacity.chart = chartOpacity;
        const QImage expected = painterFrame(values, brightness);
        const QImage frame = decodedFrame(sceneStart(0) + at);
        const Difference off = difference(frame, expected, frame.rect());
        // The mean catches a slight error all over the frame, the share a gross one in a small
        // area: 0.5 % is about 10,000 pixels.
        QVERIFY2(off.mean < 2.5 && off.farShare < 0.005,
                 qPrintable(QStringLiteral("mean %1, far %2").arg(off.mean).arg(off.farShare)));
    }

    void aHeadlineIsDrawnAsTyped() {
        const QImage frame = decodedFrame(sceneStart(3) + 1.2);
        // The plan's JSON escape and this C++ escape both stand for a single backslash, so the two
        // texts are equal.
        const QString typed = QStringLiteral("50% \\ {x}");
        const SceneCardValues values =
            videoCard("text_card", "Typed", typed, "as typed", 0xFF34D399);
        const auto layout = SceneCardPainter::layout(values, QRectF(0, 0, 960, 540), theme);
        // Only the headline's box is compared; over the whole frame, a few wrong characters would
        // vanish in the average.
        const QRect box(layout.headline.topLeft().toPoint() * 2,
                        layout.headline.size().toSize() * 2);
        const Difference asTyped = difference(frame, painterFrame(values), box);
        QVERIFY2(
            asTyped.mean < 3 && asTyped.farShare < 0.01,
            qPrintable(QStringLiteral("mean %1, far %2").arg(asTyped.mean).arg(asTyped.farShare)));
        // Without its "%", "\" and "{" … "}" the line looks different.
        SceneCardValues stripped = values;
        stripped.headline = QStringLiteral("50  x");
        // Shows that the check above can fail: with those characters gone, over 2 % of the box is
        // far off, where the typed line is allowed less than 1 %.
        const Difference without = difference(frame, painterFrame(stripped), box);
        QVERIFY2(without.farShare > 0.02, qPrintable(QString::number(without.farShare)));
    }
};

// Provides main() with the application object that drawing text needs, and runs the private slots
// as tests.
QTEST_MAIN(TestNativeRenderer)
#include "tst_native_renderer.moc"
