// The native renderer's moving frames: a photo drifts by a zoom of 6-10 % over its scene and
// never shows an edge; parts that have stopped moving are painted once and reused; a scene's
// "Motion" switch and a render's both reach the encoded frames (real espeak-ng and ffmpeg).
#include "native/frame_composer.h"
#include "support/native_world.h"
#include "support/wait_for.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTest>

using namespace corvena;

namespace {

// A light photo, not of the frame's shape, with a red mark in each half.
QByteArray photo() {
    QImage image(1600, 1000, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(QRect(380, 280, 40, 40), Qt::red);
    painter.fillRect(QRect(1180, 680, 40, 40), Qt::red);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

SceneCardValues card(const QString& type, bool image, bool motion) {
    SceneCardValues values;
    values.type = type;
    values.accent = QColor::fromRgba(0xFF22D3EE);
    values.hasImage = image;
    values.motion = motion;
    if (type == QLatin1String("bar_chart"))
        values.chart = {{QStringLiteral("Apples"), 40}, {QStringLiteral("Melons"), 25}};
    return values;
}

// Four scenes of 3 s, at a small frame: the middle two neither rise from nor sink into black.
FrameComposer composer(const QString& type, bool image, bool motion) {
    QList<VideoScene> scenes;
    for (int i = 0; i < 4; ++i)
        scenes << VideoScene::card(card(type, image, motion), image ? photo() : QByteArray());
    return FrameComposer(std::move(scenes), FrameTimeline({3, 3, 3, 3}), AppTheme::dark(),
                         FrameFormat{QStringLiteral("16:9"), {640, 360}, {960, 540}});
}

bool red(const QColor& c) {
    return c.red() > 80 && c.green() < 40 && c.blue() < 40;
}

// How far apart the two marks are.
double markDistance(const QImage& frame) {
    QPointF sum[2];
    int count[2] = {0, 0};
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            if (red(frame.pixelColor(x, y))) {
                const int half = x < frame.width() / 2 ? 0 : 1;
                sum[half] += QPointF(x, y);
                ++count[half];
            }
        }
    }
    if (count[0] == 0 || count[1] == 0)
        return 0;
    const QPointF apart = sum[1] / count[1] - sum[0] / count[0];
    return std::hypot(apart.x(), apart.y());
}

// Every pixel on the frame's border is the photo (under the card's dark layer), not the black
// around it.
bool coveredToTheEdges(const QImage& frame) {
    const auto photo = [&](int x, int y) {
        const QColor c = frame.pixelColor(x, y);
        return (c.red() > 90 && c.green() > 90 && c.blue() > 90) || red(c);
    };
    for (int x = 0; x < frame.width(); ++x) {
        if (!photo(x, 0) || !photo(x, frame.height() - 1))
            return false;
    }
    for (int y = 0; y < frame.height(); ++y) {
        if (!photo(0, y) || !photo(frame.width() - 1, y))
            return false;
    }
    return true;
}

// The mean difference per channel, 0 to 255.
} // namespace

class TestNativeMotion : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aPhotoDriftsWithoutShowingAnEdge_data() {
        QTest::addColumn<int>("scene");
        QTest::newRow("zooming out") << 1;
        QTest::newRow("zooming in") << 2;
    }
    void aPhotoDriftsWithoutShowingAnEdge() {
        QFETCH(int, scene);
        FrameComposer video = composer(QStringLiteral("text_card"), true, true);
        const QImage first = video.sceneImage(scene, 0);
        const QImage middle = video.sceneImage(scene, 1.5);
        const QImage last = video.sceneImage(scene, 3);
        for (const QImage* frame : {&first, &middle, &last})
            QVERIFY(coveredToTheEdges(*frame));
        const double a = markDistance(first);
        const double b = markDistance(last);
        QVERIFY(a > 0 && b > 0);
        const double zoom = std::max(a, b) / std::min(a, b);
        QVERIFY2(zoom >= 1.06 && zoom <= 1.10, qPrintable(QString::number(zoom)));
        // Neighbours drift differently: one zooms in, the next out.
        QCOMPARE(b > a, scene % 2 == 0);
    }

    void partsThatStopMovingArePaintedOnce_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("image");
        QTest::addColumn<bool>("motion");
        QTest::addColumn<bool>("reused");
        QTest::newRow("a built chart") << "bar_chart" << false << true << true;
        QTest::newRow("a drifting photo") << "text_card" << true << true << false;
        QTest::newRow("a photo, motion off") << "text_card" << true << false << true;
    }
    void partsThatStopMovingArePaintedOnce() {
        QFETCH(QString, type);
        QFETCH(bool, image);
        QFETCH(bool, motion);
        QFETCH(bool, reused);
        FrameComposer video = composer(type, image, motion);
        // Two frames of the second scene after its build and before the next crossfade.
        const int from = int(video.timeline().start(1) * FrameTimeline::fps) + 30;
        const auto a = video.frame(from);
        const auto b = video.frame(from + 15);
        QCOMPARE(a.get() == b.get(), reused);
        QCOMPARE(*a == *b, reused);
    }

    void theSwitchesReachTheVideo() {
        test::NativeWorld world;
        const Json plan = Json::parse(R"([{"type": "bar_chart", "title": "Crops", "headline": "",
            "seconds": 1.5, "chartData": [{"label": "Apples", "value": 40},
                                          {"label": "Pears", "value": 60}]}])");
        // The frame 0.4 s in, while the bars grow.
        const auto frame = [&](Json scenes, RenderOptions options) {
            const RenderResult result =
                test::waitFor(world.client.render(std::move(scenes), QStringLiteral("native"),
                                                  QString(), 0, options),
                              std::chrono::minutes(2));
            return world.frameOf(result.path, 12, QSize(320, 180));
        };
        const QImage moving = frame(plan, {});
        Json still = plan;
        still[0]["motion"] = false;
        const QImage sceneOff = frame(still, {});
        RenderOptions off;
        off.motion = false;
        const QImage renderOff = frame(plan, off);
        QVERIFY(!moving.isNull() && !sceneOff.isNull() && !renderOff.isNull());
        QVERIFY2(test::meanDifference(moving, sceneOff) > 1,
                 qPrintable(QString::number(test::meanDifference(moving, sceneOff))));
        QVERIFY2(test::meanDifference(sceneOff, renderOff) < 0.5,
                 qPrintable(QString::number(test::meanDifference(sceneOff, renderOff))));
    }
};

QTEST_MAIN(TestNativeMotion)
#include "tst_native_motion.moc"
