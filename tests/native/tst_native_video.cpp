// A video file behind a scene, with the real ffmpeg: decoded a few frames ahead, scaled to cover
// the frame, looped behind a longer scene and cut at a shorter one's end, and encoded under the
// card by the native renderer.
#include "native/clip_frames.h"
#include "native/frame_composer.h"
#include "support/native_world.h"
#include "support/pexels_stand_in.h"
#include "support/wait_for.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

using namespace corvena;

namespace {

// A 2 s clip of FFmpeg's moving test pattern, 320 × 180 at 30 frames a second.
QString makeClip(const QString& folder) {
    const QString path = folder + QStringLiteral("/clip.mp4");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=30", "-t",
                  "2", "-pix_fmt", "yuv420p", path});
    ffmpeg.waitForFinished(60000);
    return QFileInfo(path).size() > 0 ? path : QString();
}

// Whether a row or column of the frame is black all along: the bar of a clip that does not cover.
bool hasBlackEdge(const QImage& image) {
    const auto dark = [&](int x, int y) { return qGray(image.pixel(x, y)) < 8; };
    const auto blackRow = [&](int y) {
        for (int x = 0; x < image.width(); ++x)
            if (!dark(x, y))
                return false;
        return true;
    };
    const auto blackColumn = [&](int x) {
        for (int y = 0; y < image.height(); ++y)
            if (!dark(x, y))
                return false;
        return true;
    };
    return blackRow(0) || blackRow(image.height() - 1) || blackColumn(0) ||
           blackColumn(image.width() - 1);
}

} // namespace

class TestNativeVideo : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void frameShapes_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("same shape") << QSize(320, 180);
        QTest::newRow("tall frame") << QSize(90, 160);
        QTest::newRow("square frame") << QSize(120, 120);
    }
    // Every frame is the frame's size and filled by the clip, in any shape.
    void frameShapes() {
        QFETCH(QSize, size);
        test::IsolatedEnvironment env;
        const QString clip = makeClip(env.root());
        QVERIFY(!clip.isEmpty());
        ClipFrames frames({}, clip, size, 30, 4);
        for (int index : {0, 29}) {
            const QImage frame = frames.frame(index);
            QCOMPARE(frame.size(), size);
            QVERIFY2(!hasBlackEdge(frame), qPrintable(QString::number(index)));
        }
    }

    // A scene of 3.5 s behind a 2 s clip plays it again; a 1 s scene shows its first second.
    void aShortClipLoopsAndALongOneIsCut() {
        test::IsolatedEnvironment env;
        const QString clip = makeClip(env.root());
        QVERIFY(!clip.isEmpty());
        ClipFrames longer({}, clip, QSize(160, 90), 105, 4);
        const QImage early = longer.frame(10);
        const QImage later = longer.frame(40);
        const QImage again = longer.frame(70); // the clip's frame 10, on its second play
        QVERIFY(test::meanDifference(early, later) > 5);
        QVERIFY2(test::meanDifference(early, again) < 1,
                 qPrintable(QString::number(test::meanDifference(early, again))));
        // Going back past the frames kept starts the decode again from there.
        QVERIFY(test::meanDifference(longer.frame(10), early) < 1);

        ClipFrames shorter({}, clip, QSize(160, 90), 30, 4);
        QVERIFY(test::meanDifference(shorter.frame(10), early) < 1);
        // Past the scene's end, its last frame: the clip is cut, not played on.
        QVERIFY(test::meanDifference(shorter.frame(45), shorter.frame(29)) < 1);
        QVERIFY(test::meanDifference(shorter.frame(29), longer.frame(29)) < 1);
        QVERIFY(shorter.error().isEmpty());

        ClipFrames broken({}, env.root() + QStringLiteral("/none.mp4"), QSize(160, 90), 30, 4);
        QVERIFY(broken.frame(3).isNull());
        QVERIFY(!broken.error().isEmpty());
    }

    // A decoder that gives nothing is given up, so no painter waits for ever.
    void aStalledDecoderIsGivenUp() {
        test::IsolatedEnvironment env;
        const QString silent = env.root() + QStringLiteral("/ffmpeg");
        QFile script(silent);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexec sleep 60\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        ClipFrames::Tool tool;
        tool.program = silent;
        ClipFrames stalled(tool, env.root() + QStringLiteral("/any.mp4"), QSize(160, 90), 30, 4,
                           std::chrono::milliseconds(200));
        QVERIFY(stalled.frame(0).isNull());
        QCOMPARE(stalled.error(), QStringLiteral("ffmpeg gave no frame for 0.2 s"));
    }

    // The card is painted over the clip's frames, which move under it, and cover the frame.
    void theCardIsPaintedOverTheMovingClip() {
        test::IsolatedEnvironment env;
        const QString clip = makeClip(env.root());
        QVERIFY(!clip.isEmpty());
        SceneCardValues values;
        values.title = QStringLiteral("Waves");
        values.headline = QStringLiteral("The sea moves");
        values.hasImage = true;
        const FrameFormat small{QStringLiteral("16:9"), {320, 180}, {960, 540}};
        FrameComposer plain({VideoScene::card(values)}, FrameTimeline({2}), AppTheme::dark(),
                            small);
        FrameComposer video({VideoScene::card(values, {}, clip)}, FrameTimeline({2}),
                            AppTheme::dark(), small);
        const QImage first = video.image(30);
        const QImage second = video.image(45);
        QVERIFY2(test::meanDifference(first, second) > 2,
                 qPrintable(QString::number(test::meanDifference(first, second))));
        QVERIFY(test::meanDifference(first, plain.image(30)) > 5);
        QVERIFY(!hasBlackEdge(first));
        // The settled card stays still only without a video: the video's frames are all made.
        QVERIFY(*video.frame(30) != *video.frame(31));
    }

    // The native renderer encodes a video behind each scene, here one searched on a Pexels-like
    // server and downloaded into the video cache; a path that is no file leaves the card and
    // says so.
    void theNativeRendererEncodesTheClipUnderTheCard() {
        test::NativeWorld world;
        const QString made = makeClip(world.stores.env.root());
        QVERIFY(!made.isEmpty());
        test::PexelsStandIn pexels(made);
        const QString clip = pexels.searched(world.stores.preferences, world.stores.secrets);
        QVERIFY(clip.startsWith(world.stores.env.cacheHome()));
        Json plan = Json::parse(R"([{"title": "Long", "headline": "", "seconds": 3},
                                    {"title": "Gone", "headline": "", "seconds": 1}])");
        plan[0]["videoUrl"] = clip.toStdString();
        const QString missing = world.file(QStringLiteral("missing.mp4"));
        plan[1]["videoUrl"] = missing.toStdString();
        const RenderResult result =
            test::waitFor(world.client.render(plan, QStringLiteral("native"), QString()),
                          std::chrono::minutes(2));
        QCOMPARE(result.warnings,
                 QStringList(QStringLiteral("scene 2: the video %1 could not be used: there is "
                                            "no such file")
                                 .arg(missing)));
        const auto frameAt = [&](int n) { return world.frameOf(result.path, n, QSize(320, 180)); };
        const QImage a = frameAt(40);
        const QImage b = frameAt(50);
        QVERIFY(!a.isNull() && !b.isNull());
        QVERIFY2(test::meanDifference(a, b) > 1,
                 qPrintable(QString::number(test::meanDifference(a, b))));
        QVERIFY(!hasBlackEdge(a));
    }
};

QTEST_MAIN(TestNativeVideo)
#include "tst_native_video.moc"
