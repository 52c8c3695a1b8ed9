// The studio's preview draws the frames the native renderer encodes: a frame decoded from a
// render at the playhead matches the preview's own image after scaling, in fades, settled
// frames, crossfades and motion: bars growing, a number counting, a photo drifting, a video
// behind a scene playing and looping (real espeak-ng and ffmpeg).
#include "models/scene.h"
#include "paint/app_theme.h"
#include "paint/frame_timeline.h"
#include "render/render_request.h"
#include "support/native_world.h"
#include "support/wait_for.h"
#include "ui/studio/scene_image_cache.h"
#include "ui/studio/scene_preview.h"
#include "ui/studio/scene_video_frames.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace corvena;

namespace {

// Builds a scene from the fields these tests vary; whatever is not set here keeps its default. The
// accent is given as 0xAARRGGBB.
Scene scene(const char* id, const char* type, double start, double end, quint32 accent,
            const char* headline, QList<ChartDatum> chart = {}) {
    Scene s;
    s.id = QString::fromLatin1(id);
    s.type = QString::fromLatin1(type);
    s.title = QStringLiteral("Part");
    s.headline = QString::fromLatin1(headline);
    s.startSeconds = start;
    s.endSeconds = end;
    s.accent = accent;
    s.chartData = std::move(chart);
    return s;
}

} // namespace

class TestPreviewIsTheVideo : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::NativeWorld> m_world;
    QList<Scene> m_scenes;
    QString m_video;
    QString m_photo;
    QString m_clip;

private Q_SLOTS:
    void initTestCase() {
        m_world = std::make_unique<test::NativeWorld>();
        // Scenes long enough that their narration does not lengthen them: the video's timing
        // is the studio's.
        m_scenes = {scene("a", "hero_title", 0, 3, 0xFF22D3EE, "Bees"),
                    scene("b", "bar_chart", 3, 6, 0xFFA78BFA, "Crops",
                          {{QStringLiteral("Apples"), 40}, {QStringLiteral("Melons"), 25}}),
                    scene("c", "stat_card", 6, 9, 0xFF34D399, "75%"),
                    scene("d", "text_card", 9, 12, 0xFFFBBF24, "Hives")};
        // A photo with detail, so that a drift the preview did not follow shows.
        QImage photo(800, 600, QImage::Format_RGB32);
        QPainter painter(&photo);
        for (int x = 0; x < photo.width(); x += 40) {
            for (int y = 0; y < photo.height(); y += 40)
                painter.fillRect(x, y, 40, 40, QColor::fromHsv((x + y) % 360, 200, 250));
        }
        painter.end();
        m_photo = m_world->file(QStringLiteral("hives.png"));
        QVERIFY(photo.save(m_photo));
        m_scenes[3].imageUrl = m_photo;
        // A 2 s clip of FFmpeg's moving pattern behind the first scene of 3 s: it plays again.
        m_clip = m_world->file(QStringLiteral("clip.mp4"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=30",
                      "-t", "2", "-pix_fmt", "yuv420p", m_clip});
        QVERIFY(ffmpeg.waitForFinished(60000));
        QCOMPARE(ffmpeg.exitCode(), 0);
        m_scenes[0].videoUrl = m_clip;
        const RenderResult result = test::waitFor(
            m_world->client.render(renderRequest(m_scenes), QStringLiteral("native"), QString()),
            std::chrono::minutes(3));
        QVERIFY2(std::abs(result.seconds - (12 - 3 * 0.5)) < 1e-6,
                 qPrintable(QString::number(result.seconds)));
        m_video = m_world->file(QStringLiteral("video.mp4"));
        QVERIFY(QFile::copy(result.path, m_video));
    }
    void cleanupTestCase() { m_world.reset(); }

    void aFrameMatchesThePreview_data() {
        QTest::addColumn<double>("playhead");
        QTest::newRow("rising from black, layers fading in") << 0.2;
        QTest::newRow("settled, the video playing") << 1.5;
        QTest::newRow("the video played again") << 2.3;
        QTest::newRow("crossfading into the chart") << 3.25;
        QTest::newRow("the bars growing") << 3.5;
        QTest::newRow("the chart settled") << 4.8;
        QTest::newRow("the number counting") << 6.3;
        QTest::newRow("the photo drifting") << 10.5;
        QTest::newRow("sinking into black") << 11.8;
    }
    void aFrameMatchesThePreview() {
        QFETCH(double, playhead);
        SceneImageCache images;
        SceneVideoFrames videos;
        ScenePreview preview(images, videos, AppTheme::dark());
        preview.resize(640, 360);
        qsizetype at = 0;
        for (qsizetype i = 0; i < m_scenes.size(); ++i) {
            if (playhead >= m_scenes[i].startSeconds)
                at = i;
        }
        preview.setScene(m_scenes[at]);
        QSignalSpy loaded(&images, &SceneImageCache::loaded);
        preview.setVideo(m_scenes, playhead, true, QStringLiteral("16:9"));
        if (images.cached(m_photo).isNull())
            QVERIFY(loaded.wait());
        const QSize size(480, 270);
        const int frame = ScenePreview::videoFrame(m_scenes, playhead);
        // Asked for by the first paint, decoded on the frames' worker: the clip's frame of the
        // first scene's moment, when the frame shows that scene.
        preview.frameImage(size);
        const FrameTimeline::Moment moment = FrameTimeline({3, 3, 3, 3}).at(frame);
        std::optional<int> clipFrame;
        if (moment.base.scene == 0)
            clipFrame = int(std::floor(moment.base.local * FrameTimeline::fps + 1e-6));
        QSignalSpy decoded(&videos, &SceneVideoFrames::loaded);
        while (clipFrame && !videos.holds(m_clip, *clipFrame, size))
            QVERIFY(decoded.wait(30000));
        const QImage shown = preview.frameImage(size).convertToFormat(QImage::Format_RGB32);

        const QImage rendered = m_world->frameOf(m_video, frame)
                                    .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                    .convertToFormat(QImage::Format_RGB32);
        QCOMPARE(rendered.size(), size);
        const double off = test::meanDifference(shown, rendered);
        QVERIFY2(off < 3.0, qPrintable(QStringLiteral("mean difference %1").arg(off)));
        // A frame of another moment differs clearly: the comparison can fail.
        if (playhead < 3) {
            SceneImageCache others;
            SceneVideoFrames otherVideos;
            ScenePreview elsewhere(others, otherVideos, AppTheme::dark());
            elsewhere.setScene(m_scenes[2]);
            elsewhere.setVideo(m_scenes, 7.5, true, QStringLiteral("16:9"));
            const QImage other = elsewhere.frameImage(size).convertToFormat(QImage::Format_RGB32);
            const double apart = test::meanDifference(other, rendered);
            QVERIFY2(apart > off + 1,
                     qPrintable(QStringLiteral("%1 against %2").arg(apart).arg(off)));
        }
    }

    void thePreviewTakesTheVideosShape() {
        SceneImageCache images;
        SceneVideoFrames videos;
        ScenePreview preview(images, videos, AppTheme::dark());
        preview.resize(800, 800);
        preview.setScene(m_scenes[0]);
        preview.setVideo(m_scenes, 0, false, QStringLiteral("9:16"));
        const QRectF card = preview.cardRect();
        QVERIFY(std::abs(card.width() / card.height() - 9.0 / 16.0) < 0.01);
        preview.setVideo(m_scenes, 0, false, QStringLiteral("1:1"));
        QVERIFY(std::abs(preview.cardRect().width() - preview.cardRect().height()) < 1);
    }
};

QTEST_MAIN(TestPreviewIsTheVideo)
#include "tst_preview_is_the_video.moc"
