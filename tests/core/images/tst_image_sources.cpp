/*
 * Checks how images and videos for a scene are looked up at Pexels, using a local HTTP server in
 * place of the service. Most tests give that server a canned answer for a path, run a lookup to
 * its end, then check the chosen address and often the recorded requests too. The choice among
 * video files is tested directly on answer bytes, without a request. The last tests go through
 * MediaSettings, which puts a selected source and stored keys in front of the lookup and returns
 * no image where the source itself throws. Stores and server are rebuilt around each test, so
 * request counts start from zero.
 */
#include "images/media_settings.h"
#include "images/pexels_answers.h"
#include "images/pexels_image_source.h"
#include "platform/errors.h"
#include "platform/ini_preferences.h"
#include "platform/secret_box.h"
#include "support/isolated_stores.h"
#include "support/pexels_stand_in.h"
#include "support/test_http_server.h"
#include "support/wait_for.h"

#include <QFile>
#include <QTest>

using namespace corvena;
using corvena::test::CannedAnswer;
using corvena::test::StandInFile;
using corvena::test::TestHttpServer;

namespace {

// Wraps src in an answer holding one photo. The text is spliced in unquoted, so it must be a
// complete JSON value, which lets a test put null, a number or a missing size where an address
// belongs.
QByteArray searchAnswer(const QByteArray& src) {
    return "{\"page\": 1, \"per_page\": 1, \"total_results\": 8000, "
           "\"photos\": [{\"id\": 31519254, \"width\": 2544, \"height\": 3670, "
           "\"photographer\": \"Ana\", \"photographer_id\": 1810803, \"avg_color\": \"#AD8681\", "
           "\"src\": " +
           src + ", \"liked\": false, \"alt\": \"Waves\"}]}";
}

// Offers all three usable sizes, so a test that gets l2.jpeg back shows that large2x is preferred
// to large and original.
const QByteArray fullSrc =
    "{\"original\": \"https://images.pexels.com/photos/1/o.jpeg\", "
    "\"large2x\": \"https://images.pexels.com/photos/1/l2.jpeg\", "
    "\"large\": \"https://images.pexels.com/photos/1/l.jpeg\", \"tiny\": \"t\"}";

} // namespace

class TestImageSources : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::IsolatedStores> m_stores;
    std::unique_ptr<TestHttpServer> m_server;

    // Runs one image lookup against the local server and blocks until it ends. An exception from
    // the lookup is rethrown here, which the tests of refusals and malformed answers depend on; an
    // empty optional means that no image was found.
    std::optional<SceneImage> resolveDirect(const QString& phrase,
                                            const QString& key = QStringLiteral("k")) {
        PexelsImageSource pexels(m_server->baseUrl().toString());
        return test::waitFor(pexels.resolve(phrase, key));
    }

private Q_SLOTS:
    // Runs before every test function and, for data-driven tests, before every row, so neither
    // settings nor recorded requests carry over from one to the next.
    void init() {
        m_stores = std::make_unique<test::IsolatedStores>();
        m_server = std::make_unique<TestHttpServer>();
    }
    void cleanup() {
        m_server.reset();
        m_stores.reset();
    }

    // The image service redirecting elsewhere does not hand the other server the key.
    void redirectsElsewhereGetNoKey() {
        TestHttpServer elsewhere;
        // The other server holds a perfectly good answer, so following the redirect would succeed.
        // The NetworkError therefore shows that the redirect was refused, and the empty request
        // list that the key never left for the other server.
        elsewhere.answer("/v1/search", TestHttpServer::json(200, searchAnswer(fullSrc)));
        m_server->answer(
            "/v1/search",
            CannedAnswer{302, {{"Location", elsewhere.url("/v1/search").toUtf8()}}, {}, {}});
        QVERIFY_THROWS_EXCEPTION(NetworkError,
                                 resolveDirect(QStringLiteral("sea"), QStringLiteral("px_secret")));
        QCOMPARE(m_server->requests().size(), 1);
        QVERIFY(elsewhere.requests().isEmpty());
    }

    void pexelsSendsTheDocumentedSearch() {
        m_server->answer("/v1/search", TestHttpServer::json(200, searchAnswer(fullSrc)));
        const auto image =
            resolveDirect(QStringLiteral(" ocean waves&more "), QStringLiteral("563492ad6f917"));
        QCOMPARE(image->url, QStringLiteral("https://images.pexels.com/photos/1/l2.jpeg"));
        const auto& request = m_server->requests().first();
        // Spaces become + and the ampersand becomes %26, so it can't start a new query parameter.
        // The outer blanks of the phrase are sent too, as the + at each end. The key goes into the
        // header bare, without a scheme word before it.
        QCOMPARE(
            request.target,
            QByteArray("/v1/search?per_page=1&orientation=landscape&query=+ocean+waves%26more+"));
        QCOMPARE(request.header("Authorization"), QByteArray("563492ad6f917"));
    }

    // The rows fix three outcomes: sizes are tried as large2x, large, original until one has a
    // usable address; missing parts give no image; a value of the wrong JSON type is an error.
    void pexelsAnswerShapes_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("url"); // "" for none, "decode" for a kind error
        QTest::newRow("large only")
            << searchAnswer(
                   "{\"large\": \"https://p.example/L\", \"original\": \"https://p.example/O\"}")
            << "https://p.example/L";
        QTest::newRow("original only")
            << searchAnswer("{\"original\": \"https://p.example/O\"}") << "https://p.example/O";
        // null counts as absent and the search moves on to the next size, unlike the number in a
        // later row, which is an error.
        QTest::newRow("large2x null")
            << searchAnswer("{\"large2x\": null, \"original\": \"https://p.example/O\"}")
            << "https://p.example/O";
        // Only https: anything else would be fetched in clear or opened as a local file.
        QTest::newRow("plain http skipped")
            << searchAnswer(
                   "{\"large2x\": \"http://p.example/L2\", \"large\": \"https://p.example/L\"}")
            << "https://p.example/L";
        QTest::newRow("local path") << searchAnswer(R"({"large2x": "/dev/zero"})") << "";
        QTest::newRow("file address")
            << searchAnswer("{\"original\": \"file:///etc/passwd\"}") << "";
        // The scheme is right but the host is empty, so checking for https alone would let this
        // address through.
        QTest::newRow("no host") << searchAnswer("{\"original\": \"https:///x.jpg\"}") << "";
        QTest::newRow("no sizes") << searchAnswer(R"({"tiny": "t"})") << "";
        QTest::newRow("no src") << QByteArray(R"({"photos": [{"id": 1}]})") << "";
        QTest::newRow("no photos") << QByteArray(R"({"page": 1, "photos": []})") << "";
        QTest::newRow("photos absent") << QByteArray("{}") << "";
        QTest::newRow("numeric address") << searchAnswer(R"({"large2x": 5})") << "decode";
        // The address here is usable, yet the wrong type in another field that is read still
        // rejects the answer.
        QTest::newRow("numeric photographer")
            << QByteArray("{\"photos\": [{\"photographer\": 1, \"src\": {\"original\": "
                          "\"https://p.example/O\"}}]}")
            << "decode";
        QTest::newRow("photo not object") << QByteArray(R"({"photos": ["x"]})") << "decode";
    }
    void pexelsAnswerShapes() {
        QFETCH(QByteArray, body);
        QFETCH(QString, url);
        m_server->answer("/v1/search", TestHttpServer::json(200, body));
        // "decode" is a marker in the url column, not an address. These rows expect an exception
        // and must return before the plain lookup below, which would throw again.
        if (url == QLatin1String("decode")) {
            QVERIFY_THROWS_EXCEPTION(DecodeError, resolveDirect(QStringLiteral("sea")));
            return;
        }
        const auto image = resolveDirect(QStringLiteral("sea"));
        // A missing image is turned into an empty address, so one comparison serves both the rows
        // that find an image and those that don't.
        QCOMPARE(image ? image->url : QString(), url);
    }

    void pexelsRefusalsAndBlanks() {
        m_server->answer("/v1/search", TestHttpServer::json(401, R"({"error": "Unauthorized"})"));
        // A try block is used because the message is checked as well as the type. It must carry
        // the HTTP status.
        try {
            resolveDirect(QStringLiteral("sea"));
            QFAIL("refusal accepted");
        } catch (const ImageSourceException& e) {
            QCOMPARE(e.message(), QStringLiteral("Pexels returned HTTP 401"));
        }
        // A blank phrase and a missing key both give no image without asking the service, so the
        // request count stays at the one made for the refusal.
        QVERIFY(!resolveDirect(QStringLiteral("  ")));
        QVERIFY(!resolveDirect(QStringLiteral("sea"), QString()));
        QCOMPARE(m_server->requests().size(), 1);
    }

    // The orientation follows from comparing the frame's width and height: wider is landscape,
    // taller is portrait, equal is square. Video searches ask for five results and use a path
    // without the /v1 of the image search.
    void pexelsSendsTheDocumentedVideoSearch_data() {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("16:9") << QSize(1920, 1080)
                              << QByteArray("/videos/search?per_page=5&orientation=landscape"
                                            "&query=ocean+waves%26more");
        QTest::newRow("9:16") << QSize(1080, 1920)
                              << QByteArray("/videos/search?per_page=5&orientation=portrait"
                                            "&query=ocean+waves%26more");
        QTest::newRow("1:1") << QSize(1080, 1080)
                             << QByteArray("/videos/search?per_page=5&orientation=square"
                                           "&query=ocean+waves%26more");
    }
    void pexelsSendsTheDocumentedVideoSearch() {
        QFETCH(QSize, frame);
        QFETCH(QByteArray, target);
        // One 1920x1080 file serves all three rows. It covers the landscape and square frames, and
        // for 1080x1920, which it doesn't cover, it is still returned as the largest there is.
        m_server->answer(
            "/videos/search",
            TestHttpServer::json(200, test::videoSearchAnswer({{QStringLiteral("https://v.example/"
                                                                               "a.mp4"),
                                                                1920, 1080}})));
        PexelsImageSource pexels(m_server->baseUrl().toString());
        const auto video = test::waitFor(pexels.resolveVideo(
            QStringLiteral("ocean waves&more"), QStringLiteral("563492ad6f917"), frame));
        QCOMPARE(video->url, QStringLiteral("https://v.example/a.mp4"));
        const auto& request = m_server->requests().first();
        QCOMPARE(request.target, target);
        QCOMPARE(request.header("Authorization"), QByteArray("563492ad6f917"));
    }

    // The smallest MP4 that covers the frame, else the largest; only addresses that may be
    // fetched.
    void videoFileChoice_data() {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QList<StandInFile>>("files");
        QTest::addColumn<QString>("chosen"); // "" for none
        const auto at = [](const char* name) {
            return QStringLiteral("https://v.example/") + QLatin1String(name);
        };
        // Deliberately out of order: the first entry is the largest and the last is neither the
        // smallest nor the best fit, so taking either end of the list fails the rows that use it.
        const QList<StandInFile> sizes{{at("uhd"), 3840, 2160},
                                       {at("hd"), 1920, 1080},
                                       {at("sd"), 960, 540},
                                       {at("big"), 2560, 1440}};
        // Equal dimensions count as covering, so hd wins over big and uhd, which cover the frame
        // with pixels to spare.
        QTest::newRow("smallest that covers") << QSize(1920, 1080) << sizes << at("hd");
        // All four files cover 640x360, and sd at 960x540 is the smallest of them.
        QTest::newRow("a smaller frame") << QSize(640, 360) << sizes << at("sd");
        QTest::newRow("none covers: the largest")
            << QSize(1920, 1080)
            << QList<StandInFile>{{at("sd"), 960, 540}, {at("hd720"), 1280, 720}} << at("hd720");
        // A landscape file does not cover a portrait frame however wide it is.
        QTest::newRow("portrait frame")
            << QSize(1080, 1920)
            << QList<StandInFile>{{at("wide"), 1280, 720}, {at("tall"), 1080, 1920}} << at("tall");
        // The playlist has exactly the wanted size but is passed over for its type, before size is
        // considered, leaving the smaller MP4.
        QTest::newRow("not mp4") << QSize(1920, 1080)
                                 << QList<StandInFile>{{at("m3u8"), 1920, 1080,
                                                        QStringLiteral("application/x-mpegURL")},
                                                       {at("sd"), 960, 540}}
                                 << at("sd");
        QTest::newRow("plain http elsewhere")
            << QSize(1920, 1080)
            << QList<StandInFile>{{QStringLiteral("http://v.example/hd"), 1920, 1080},
                                  {at("sd"), 960, 540}}
            << at("sd");
        QTest::newRow("local path")
            << QSize(1920, 1080) << QList<StandInFile>{{QStringLiteral("/dev/zero"), 1920, 1080}}
            << "";
        // A width of 0 rules the file out altogether: it isn't used even as the largest when
        // nothing else is offered.
        QTest::newRow("no size") << QSize(1920, 1080) << QList<StandInFile>{{at("hd"), 0, 1080}}
                                 << "";
        QTest::newRow("no files") << QSize(1920, 1080) << QList<StandInFile>{} << "";
    }
    void videoFileChoice() {
        QFETCH(QSize, frame);
        QFETCH(QList<StandInFile>, files);
        QFETCH(QString, chosen);
        // The last argument is the service's address. It decides which origin may be used over
        // plain http, so the http row above, on another host, is skipped.
        const auto video = readVideoSearchAnswer(test::videoSearchAnswer(files), frame,
                                                 QUrl(QStringLiteral("https://api.pexels.com")));
        QCOMPARE(video ? video->url : QString(), chosen);
    }

    void videoAnswerShapes_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("url"); // "" for none, "decode" for a kind error
        // The service's own origin is trusted in clear: a self-hosted or loopback service.
        QTest::newRow("own origin")
            << test::videoSearchAnswer({{QStringLiteral("http://127.0.0.1:9/f.mp4"), 1920, 1080}})
            << "http://127.0.0.1:9/f.mp4";
        // The host is the same as the service's but the port is 10 instead of 9, which makes it a
        // different origin, and plain http is then refused.
        QTest::newRow("another port")
            << test::videoSearchAnswer({{QStringLiteral("http://127.0.0.1:10/f.mp4"), 1920, 1080}})
            << "";
        // A video without files doesn't end the search; the next one is examined. Its 640x360 file
        // is accepted although it doesn't cover the 1920x1080 frame.
        QTest::newRow("first video without mp4")
            << QByteArray("{\"videos\": [{\"video_files\": []}, {\"video_files\": [{\"file_type\": "
                          "\"video/mp4\", \"width\": 640, \"height\": 360, \"link\": "
                          "\"https://v.example/2\"}]}]}")
            << "https://v.example/2";
        // Null sizes are treated as unknown and the file is skipped, whereas a width given as
        // text, two rows on, makes the whole answer an error.
        QTest::newRow("null sizes")
            << QByteArray(
                   "{\"videos\": [{\"video_files\": [{\"file_type\": \"video/mp4\", \"width\": "
                   "null, \"height\": null, \"link\": \"https://v.example/1\"}]}]}")
            << "";
        QTest::newRow("no videos") << QByteArray("{\"videos\": []}") << "";
        QTest::newRow("videos absent") << QByteArray("{}") << "";
        QTest::newRow("text width")
            << QByteArray(
                   "{\"videos\": [{\"video_files\": [{\"file_type\": \"video/mp4\", \"width\": "
                   "\"1920\", \"height\": 1080, \"link\": \"https://v.example/1\"}]}]}")
            << "decode";
        QTest::newRow("file not object")
            << QByteArray("{\"videos\": [{\"video_files\": [\"x\"]}]}") << "decode";
        QTest::newRow("not json") << QByteArray("<html>") << "decode";
    }
    void videoAnswerShapes() {
        QFETCH(QByteArray, body);
        QFETCH(QString, url);
        // Has to match the address in the "own origin" row, port included. Nothing needs to listen
        // there, because the answer is passed in as bytes.
        const QUrl service(QStringLiteral("http://127.0.0.1:9"));
        if (url == QLatin1String("decode")) {
            QVERIFY_THROWS_EXCEPTION(DecodeError,
                                     readVideoSearchAnswer(body, QSize(1920, 1080), service));
            return;
        }
        const auto video = readVideoSearchAnswer(body, QSize(1920, 1080), service);
        QCOMPARE(video ? video->url : QString(), url);
    }

    // Follows one settings object from unset to working. Each failure on the way, be it no source,
    // no key or a refusal, must come out as no image and not as an exception, so a caller needs no
    // error handling around resolve().
    void mediaSettingsNeverFail() {
        MediaSettings media(m_stores->preferences, m_stores->secrets,
                            m_server->baseUrl().toString());
        QVERIFY(!media.isActive());
        QVERIFY(!test::waitFor(media.resolve(QStringLiteral("sea"))));
        media.setSource(QStringLiteral("pexels"));
        // Choosing a source is enough to be active, even while its key is missing and no lookup
        // can be made.
        QVERIFY(media.isActive());
        QVERIFY(!test::waitFor(media.resolve(QStringLiteral("sea")))); // no key yet
        QVERIFY(m_server->requests().isEmpty());

        media.setKey(QStringLiteral("pexels"), QStringLiteral("pexels-secret-key"));
        // The same 401 makes the bare source throw; here it is absorbed. The lookup after it
        // succeeds with the same phrase and key, so a refusal is neither remembered nor switches
        // the source off.
        m_server->answer("/v1/search", TestHttpServer::json(401, "{}"));
        QVERIFY(!test::waitFor(media.resolve(QStringLiteral("sea"))));
        m_server->answer("/v1/search", TestHttpServer::json(200, searchAnswer(fullSrc)));
        QCOMPARE(test::waitFor(media.resolve(QStringLiteral("sea")))->url,
                 QStringLiteral("https://images.pexels.com/photos/1/l2.jpeg"));

        // Reads the preferences file itself, not the object, to see what reached the disk. setKey
        // must have written it already, as no save is called. The entry has to be there with its
        // enc1: mark and without the key in plain text.
        QFile file(m_stores->preferences.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        QVERIFY(stored.contains("media_image_keys="));
        QVERIFY(stored.contains("enc1:"));
        QVERIFY(!stored.contains("pexels-secret-key"));

        // A second object over the same stores has only the saved form to work from, so getting
        // the key back after load() shows that it can be decrypted and not merely hidden.
        MediaSettings reread(m_stores->preferences, m_stores->secrets,
                             m_server->baseUrl().toString());
        reread.load();
        QCOMPARE(reread.keyFor(QStringLiteral("pexels")), QStringLiteral("pexels-secret-key"));
    }

    void storedValuesOfOlderAndOddStores() {
        // Both values are put in the store before load(): a source id that isn't recognised, and a
        // key saved as a JSON number.
        m_stores->preferences.setValue(QStringLiteral("media_image_source"),
                                       QStringLiteral("flux"));
        m_stores->preferences.setValue(QStringLiteral("media_image_keys"),
                                       QStringLiteral(R"({"pexels": 5})"));
        MediaSettings media(m_stores->preferences, m_stores->secrets,
                            m_server->baseUrl().toString());
        media.load();
        // The unrecognised id still counts as active, but the selected source falls back to
        // "none", so resolve() gives no image and sends nothing. The numeric key is kept as the
        // text "5" instead of being dropped.
        QVERIFY(media.isActive());
        QCOMPARE(media.selected().id(), QStringLiteral("none"));
        QCOMPARE(media.keyFor(QStringLiteral("pexels")), QStringLiteral("5"));
        QVERIFY(!test::waitFor(media.resolve(QStringLiteral("sea"))));
        QVERIFY(m_server->requests().isEmpty());
    }
};

// Runs with a QCoreApplication, so no display is needed while the event loop still serves the
// network code.
QTEST_GUILESS_MAIN(TestImageSources)
#include "tst_image_sources.moc"
