// The video cache over real HTTP on 127.0.0.1: a download written as it arrives, bounded to
// 200 MB, kept once, and the folder held under its limit, the least recently used files first.
#include "images/video_cache.h"
#include "platform/errors.h"
#include "support/isolated_environment.h"
#include "support/test_http_server.h"
#include "support/wait_for.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTest>

using namespace corvena;
using corvena::test::CannedAnswer;
using corvena::test::TestHttpServer;

namespace {

// The start of an MP4 file ("ftyp" box) padded to the size.
QByteArray mp4Bytes(int size, char fill) {
    QByteArray bytes("\x00\x00\x00\x18"
                     "ftypisom",
                     12);
    bytes += QByteArray(size - bytes.size(), fill);
    return bytes;
}

CannedAnswer video(const QByteArray& bytes) {
    return CannedAnswer{200, {{"Content-Type", "video/mp4"}}, bytes, {}};
}

void age(const QString& path, int hours) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600 * hours),
                             QFileDevice::FileModificationTime));
}

} // namespace

class TestVideoCache : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::IsolatedEnvironment> m_env;
    std::unique_ptr<TestHttpServer> m_server;

    QString folder() const { return m_env->root() + QStringLiteral("/videos"); }
    QStringList kept() const { return QDir(folder()).entryList(QDir::Files | QDir::Hidden); }

private Q_SLOTS:
    void init() {
        m_env = std::make_unique<test::IsolatedEnvironment>();
        m_server = std::make_unique<TestHttpServer>();
    }
    void cleanup() {
        m_server.reset();
        m_env.reset();
    }

    // In the user's cache folder, where the environment puts it.
    void theDefaultFolderIsTheUsersCache() {
        QCOMPARE(VideoCache::defaultFolder(),
                 m_env->cacheHome() + QStringLiteral("/Corvena/Corvena Studio/videos"));
    }

    // Past the 8 MB that other answers are held to.
    void aVideoIsDownloadedOnce() {
        const QByteArray bytes = mp4Bytes(9 * 1024 * 1024, 'a');
        m_server->answer("/a.mp4", video(bytes));
        VideoCache cache(folder());
        const QString path = test::waitFor(cache.fetch(m_server->url("/a.mp4")));
        QVERIFY(path.startsWith(folder() + QLatin1Char('/')));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
        QCOMPARE(test::waitFor(cache.fetch(m_server->url("/a.mp4"))), path);
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(kept().size(), 1);
    }

    // Nothing is kept of a refused download, not even a partial file.
    void refusedDownloads_data() {
        QTest::addColumn<CannedAnswer>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("past 200 MB")
            << CannedAnswer{200, {}, mp4Bytes(64, 'x'), {}, {}, 200LL * 1024 * 1024 + 1}
            << "the video is larger than 200 MB";
        QTest::newRow("not found") << CannedAnswer{404, {}, "<html>gone</html>", {}}
                                   << "the video server answered HTTP 404";
        QTest::newRow("a page, not a video")
            << CannedAnswer{200, {{"Content-Type", "text/html"}}, "<html>sign in</html>", {}}
            << "the download is not an MP4 video";
    }
    void refusedDownloads() {
        QFETCH(CannedAnswer, answer);
        QFETCH(QString, message);
        m_server->answer("/v.mp4", answer);
        VideoCache cache(folder());
        try {
            test::waitFor(cache.fetch(m_server->url("/v.mp4")));
            QFAIL("the download was kept");
        } catch (const ImageSourceException& error) {
            QCOMPARE(error.message(), message);
        }
        QCOMPARE(kept(), QStringList());
    }

    void theLeastRecentlyUsedGoFirst() {
        for (const char* name : {"/a.mp4", "/b.mp4", "/c.mp4"})
            m_server->answer(name, video(mp4Bytes(1000, name[1])));
        // Room for two files of 1,000 bytes, not three.
        VideoCache cache(folder(), 2500);
        const QString a = test::waitFor(cache.fetch(m_server->url("/a.mp4")));
        const QString b = test::waitFor(cache.fetch(m_server->url("/b.mp4")));
        age(a, 2);
        age(b, 1);
        // a is used again, so b is now the one used longest ago.
        QCOMPARE(test::waitFor(cache.fetch(m_server->url("/a.mp4"))), a);
        const QString c = test::waitFor(cache.fetch(m_server->url("/c.mp4")));
        QVERIFY(QFile::exists(a));
        QVERIFY(!QFile::exists(b));
        QVERIFY(QFile::exists(c));
        QCOMPARE(kept().size(), 2);
    }

    // A video larger than the whole limit is still kept while it is used.
    void theNewestStaysPastTheLimit() {
        m_server->answer("/big.mp4", video(mp4Bytes(3000, 'g')));
        VideoCache cache(folder(), 2500);
        const QString big = test::waitFor(cache.fetch(m_server->url("/big.mp4")));
        QVERIFY(QFile::exists(big));
    }
};

QTEST_GUILESS_MAIN(TestVideoCache)
#include "tst_video_cache.moc"
