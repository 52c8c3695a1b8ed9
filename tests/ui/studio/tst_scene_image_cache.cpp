/*
 * Checks how the scene image cache loads pictures from local files and over HTTP without holding
 * up its caller. A request returns at once, the address later counts as settled, and only then
 * does the cached picture tell success from failure: a null image means that nothing usable came.
 * Limits are handed over when the cache is built, so each test that changes them does so first.
 * Files live in a temporary environment and web answers come from a local test server.
 */
#include "support/isolated_environment.h"
#include "support/test_http_server.h"
#include "ui/studio/scene_image_cache.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

using namespace corvena;
using namespace std::chrono_literals;
using corvena::test::CannedAnswer;
using corvena::test::TestHttpServer;

namespace {

// Encodes a plain picture in memory. A single colour compresses well, so even camera-sized
// pictures make small files.
QByteArray jpeg(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 60);
    return bytes;
}

// Returns an empty path if the file cannot be opened or is written only in part. The file is
// closed as the function returns, so the caller gets the path of a complete file.
QString written(const QString& folder, const QString& name, const QByteArray& bytes) {
    QFile file(folder + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return file.fileName();
}

// Waits for the cache to settle one address.
bool settles(SceneImageCache& cache, const QString& address) {
    QSignalSpy loaded(&cache, &SceneImageCache::loaded);
    cache.request(address);
    // The wait runs the event loop, for at most ten seconds. True means only that the cache is
    // done with the address; a failed load settles too.
    return cache.settled(address) || QTest::qWaitFor([&] { return cache.settled(address); }, 10000);
}

} // namespace

class TestSceneImageCache : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aCameraPhotoIsDecodedOffTheGuiThreadAtCoverSize() {
        test::IsolatedEnvironment env;
        const QString path =
            written(env.root(), QStringLiteral("camera.jpg"), jpeg({6000, 4000}, Qt::darkGreen));
        SceneImageCache cache;
        QElapsedTimer elapsed;
        elapsed.start();
        cache.request(path);
        QVERIFY(elapsed.elapsed() < 30); // handed to the worker: nothing read or decoded here
        // No event loop has run since the request, so the result cannot have been reported yet.
        QVERIFY(!cache.settled(path));
        QVERIFY(QTest::qWaitFor([&] { return cache.settled(path); }, 10000));
        const QImage picture = cache.cached(path);
        // Covering takes the larger of 1920/6000 = 0.32 and 1080/4000 = 0.27, and 4000 × 0.32
        // gives the height of 1280.
        QCOMPARE(picture.size(), QSize(1920, 1280)); // covers 1920 × 1080, not 6000 × 4000
        // At four bytes per pixel the scaled picture takes 9,830,400 bytes, under the 12,582,912
        // allowed; the full photo would need 96,000,000.
        QVERIFY(cache.cachedBytes() < 12 * 1024 * 1024);
    }

    void thePicturesKeptAreBoundedByTheirBytes() {
        test::IsolatedEnvironment env;
        SceneImageCache::Limits limits;
        limits.maxCachedBytes = 20 * 1024 * 1024; // two 1920 × 1280 pictures (9.4 MB each)
        SceneImageCache cache(limits);
        QStringList paths;
        // Each picture settles before the next is requested, which fixes the order of use. Two
        // take 19,660,800 of the 20,971,520 bytes, so a third does not fit beside them.
        for (int i = 0; i < 4; ++i) {
            paths << written(env.root(), QStringLiteral("p%1.jpg").arg(i),
                             jpeg({3000, 2000}, QColor(40 * i, 80, 120)));
            QVERIFY(settles(cache, paths.last()));
        }
        QVERIFY(cache.cachedBytes() <= limits.maxCachedBytes);
        QVERIFY(cache.cached(paths[0]).isNull()); // the least recently used went first
        QVERIFY(!cache.settled(paths[0]));        // and is asked for again when shown
        QVERIFY(!cache.cached(paths[3]).isNull());
    }

    void localPathsThatAreNotPhotosSettleEmptyWithoutBlocking_data() {
        QTest::addColumn<QString>("kind");
        // Opening a pipe to read normally blocks until someone writes to it, and /dev/zero never
        // ends. Neither may hold up the cache.
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("/dev/zero") << "/dev/zero";
        QTest::newRow("not an address") << "images/bee.jpg";
        QTest::newRow("over the cap") << "big";
    }
    void localPathsThatAreNotPhotosSettleEmptyWithoutBlocking() {
        QFETCH(QString, kind);
        test::IsolatedEnvironment env;
        QString address = kind;
        // Filled in by the "big" case before the cache is built; the other cases run with the
        // defaults.
        SceneImageCache::Limits limits;
        if (kind == QLatin1String("fifo")) {
            address = env.root() + QStringLiteral("/photo.fifo");
            QCOMPARE(::mkfifo(QFile::encodeName(address).constData(), 0600), 0);
        } else if (kind == QLatin1String("big")) {
            limits.maxFileBytes = 1000;
            address = written(env.root(), QStringLiteral("big.jpg"), jpeg({400, 300}, Qt::red));
        }
        SceneImageCache cache(limits);
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(settles(cache, address));
        QVERIFY(cache.cached(address).isNull());
        // Stricter than the ten seconds that settles() would wait.
        QVERIFY(elapsed.elapsed() < 5000);
    }

    void fetchesHaveAWholeDeadlineAndASizeCap() {
        TestHttpServer server;
        // The body is a valid picture, so a null result comes from the deadline: the answer
        // arrives after 3 s, the cache gives up after 0.3 s, and the check at 2.5 s lies between
        // them.
        server.answer("/slow.jpg", CannedAnswer{200, {}, jpeg({64, 36}, Qt::blue), 3000ms});
        // 5000 bytes against a cap of 4000.
        server.answer("/big.jpg", CannedAnswer{200, {}, QByteArray(5000, 'x'), {}});
        server.answer("/ok.jpg", CannedAnswer{200, {}, jpeg({64, 36}, Qt::blue), {}});
        SceneImageCache::Limits limits;
        limits.deadline = 300ms;
        limits.maxFileBytes = 4000;
        SceneImageCache cache(limits);
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(settles(cache, server.url("/slow.jpg")));
        QVERIFY(elapsed.elapsed() < 2500);
        QVERIFY(cache.cached(server.url("/slow.jpg")).isNull());
        QVERIFY(settles(cache, server.url("/big.jpg")));
        QVERIFY(cache.cached(server.url("/big.jpg")).isNull());
        QVERIFY(settles(cache, server.url("/ok.jpg")));
        // A picture smaller than the cover size keeps its own size and is not enlarged.
        QCOMPARE(cache.cached(server.url("/ok.jpg")).size(), QSize(64, 36));
    }
};

QTEST_MAIN(TestSceneImageCache)
#include "tst_scene_image_cache.moc"
