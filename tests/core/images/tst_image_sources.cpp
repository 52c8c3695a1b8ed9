/*
 * Runs the Pexels image search and the media settings above it against a local HTTP server with
 * canned answers. The direct tests pin the request that is sent, which picture size is chosen, and
 * which answers throw or give no image. The settings tests then show the same failures turned into
 * "no image", and how the chosen source and its key are stored and read again. Stores and server
 * are made anew for each test and each data row, so request counts start from zero.
 */
#include "images/media_settings.h"
#include "images/pexels_image_source.h"
#include "platform/errors.h"
#include "platform/ini_preferences.h"
#include "platform/secret_box.h"
#include "support/isolated_stores.h"
#include "support/test_http_server.h"
#include "support/wait_for.h"

#include <QFile>
#include <QTest>

using namespace corvena;
using corvena::test::CannedAnswer;
using corvena::test::TestHttpServer;

namespace {

// The src argument is spliced in as raw JSON, so callers pass a whole object with its braces, or
// anything else they want to see refused.
QByteArray searchAnswer(const QByteArray& src) {
    return "{\"page\": 1, \"per_page\": 1, \"total_results\": 8000, "
           "\"photos\": [{\"id\": 31519254, \"width\": 2544, \"height\": 3670, "
           "\"photographer\": \"Ana\", \"photographer_id\": 1810803, \"avg_color\": \"#AD8681\", "
           "\"src\": " +
           src + ", \"liked\": false, \"alt\": \"Waves\"}]}";
}

// Holds three usable sizes at once; the tests that use it expect the large2x address, so that size
// comes before large and original.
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

    // Waits for the answer while the source is still alive, as it is local to this call. The
    // default key is not empty because an empty one gives no image without sending a request.
    std::optional<SceneImage> resolveDirect(const QString& phrase,
                                            const QString& key = QStringLiteral("k")) {
        PexelsImageSource pexels(m_server->baseUrl().toString());
        return test::waitFor(pexels.resolve(phrase, key));
    }

private Q_SLOTS:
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
        // This server holds a full, valid answer, so a followed redirect would give an image and
        // the expected NetworkError would not come.
        TestHttpServer elsewhere;
        elsewhere.answer("/v1/search", TestHttpServer::json(200, searchAnswer(fullSrc)));
        m_server->answer(
            "/v1/search",
            CannedAnswer{302, {{"Location", elsewhere.url("/v1/search").toUtf8()}}, {}, {}});
        QVERIFY_THROWS_EXCEPTION(NetworkError,
                                 resolveDirect(QStringLiteral("sea"), QStringLiteral("px_secret")));
        // The first server saw its one request, so the error comes from the redirect and not from
        // a search that was not sent.
        QCOMPARE(m_server->requests().size(), 1);
        QVERIFY(elsewhere.requests().isEmpty());
    }

    void pexelsSendsTheDocumentedSearch() {
        m_server->answer("/v1/search", TestHttpServer::json(200, searchAnswer(fullSrc)));
        const auto image =
            resolveDirect(QStringLiteral(" ocean waves&more "), QStringLiteral("563492ad6f917"));
        QCOMPARE(image->url, QStringLiteral("https://images.pexels.com/photos/1/l2.jpeg"));
        const auto& request = m_server->requests().first();
        // The phrase is sent untrimmed, with spaces as plus signs. Its ampersand must become %26,
        // or "more" would be read as a separate parameter.
        QCOMPARE(
            request.target,
            QByteArray("/v1/search?per_page=1&orientation=landscape&query=+ocean+waves%26more+"));
        // The key is the whole header value, with no scheme word such as Bearer before it.
        QCOMPARE(request.header("Authorization"), QByteArray("563492ad6f917"));
    }

    void pexelsAnswerShapes_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("url"); // "" for none, "decode" for a kind error
        QTest::newRow("large only")
            << searchAnswer(
                   "{\"large\": \"https://p.example/L\", \"original\": \"https://p.example/O\"}")
            << "https://p.example/L";
        QTest::newRow("original only")
            << searchAnswer("{\"original\": \"https://p.example/O\"}") << "https://p.example/O";
        // A null size counts as absent and the next one is tried, unlike a size of the wrong type,
        // which is a decode error.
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
        // The scheme is right but the host between the slashes is empty, so an https prefix alone
        // is not enough.
        QTest::newRow("no host") << searchAnswer("{\"original\": \"https:///x.jpg\"}") << "";
        QTest::newRow("no sizes") << searchAnswer(R"({"tiny": "t"})") << "";
        // Missing parts at any depth, be it sizes, src or photos, mean no image and not an error.
        QTest::newRow("no src") << QByteArray(R"({"photos": [{"id": 1}]})") << "";
        QTest::newRow("no photos") << QByteArray(R"({"page": 1, "photos": []})") << "";
        QTest::newRow("photos absent") << QByteArray("{}") << "";
        QTest::newRow("numeric address") << searchAnswer(R"({"large2x": 5})") << "decode";
        // The address here is usable, yet the wrongly typed photographer still fails the whole
        // answer.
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
        // The url column doubles as a marker: "decode" is not compared as an address but selects
        // the check for a thrown DecodeError.
        if (url == QLatin1String("decode")) {
            QVERIFY_THROWS_EXCEPTION(DecodeError, resolveDirect(QStringLiteral("sea")));
            return;
        }
        const auto image = resolveDirect(QStringLiteral("sea"));
        // No image becomes a null QString, which compares equal to the empty text in the rows.
        QCOMPARE(image ? image->url : QString(), url);
    }

    void pexelsRefusalsAndBlanks() {
        m_server->answer("/v1/search", TestHttpServer::json(401, R"({"error": "Unauthorized"})"));
        try {
            resolveDirect(QStringLiteral("sea"));
            QFAIL("refusal accepted");
        } catch (const ImageSourceException& e) {
            QCOMPARE(e.message(), QStringLiteral("Pexels returned HTTP 401"));
        }
        // A phrase of spaces and an empty key both give no image before any request, so the count
        // below stays at the one refused search.
        QVERIFY(!resolveDirect(QStringLiteral("  ")));
        QVERIFY(!resolveDirect(QStringLiteral("sea"), QString()));
        QCOMPARE(m_server->requests().size(), 1);
    }

    void mediaSettingsNeverFail() {
        MediaSettings media(m_stores->preferences, m_stores->secrets,
                            m_server->baseUrl().toString());
        QVERIFY(!media.isActive());
        // With no source chosen, resolve ends with no image and does not throw.
        QVERIFY(!test::waitFor(media.resolve(QStringLiteral("sea"))));
        media.setSource(QStringLiteral("pexels"));
        QVERIFY(media.isActive());
        QVERIFY(!test::waitFor(media.resolve(QStringLiteral("sea")))); // no key yet
        QVERIFY(m_server->requests().isEmpty());

        media.setKey(QStringLiteral("pexels"), QStringLiteral("pexels-secret-key"));
        // The same 401 that throws from the source itself must come out of MediaSettings as no
        // image.
        m_server->answer("/v1/search", TestHttpServer::json(401, "{}"));
        QVERIFY(!test::waitFor(media.resolve(QStringLiteral("sea"))));
        m_server->answer("/v1/search", TestHttpServer::json(200, searchAnswer(fullSrc)));
        QCOMPARE(test::waitFor(media.resolve(QStringLiteral("sea")))->url,
                 QStringLiteral("https://images.pexels.com/photos/1/l2.jpeg"));

        // Reads the preferences file as raw bytes, because keyFor would return the readable key
        // and could not show how it is stored.
        QFile file(m_stores->preferences.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        QVERIFY(stored.contains("media_image_keys="));
        QVERIFY(stored.contains("enc1:"));
        QVERIFY(!stored.contains("pexels-secret-key"));

        // A second object over the same preferences and secrets must get the key back from the
        // store, as it shares no memory with the first. It has to call load() before keyFor.
        MediaSettings reread(m_stores->preferences, m_stores->secrets,
                             m_server->baseUrl().toString());
        reread.load();
        QCOMPARE(reread.keyFor(QStringLiteral("pexels")), QStringLiteral("pexels-secret-key"));
    }

    void storedValuesOfOlderAndOddStores() {
        // An unknown source name still counts as active, but the selected source is "none", so
        // resolve gives no image and sends nothing even though a key is present.
        m_stores->preferences.setValue(QStringLiteral("media_image_source"),
                                       QStringLiteral("flux"));
        // The key is a JSON number instead of a text; it is read as the text "5" and does not make
        // load() fail.
        m_stores->preferences.setValue(QStringLiteral("media_image_keys"),
                                       QStringLiteral(R"({"pexels": 5})"));
        MediaSettings media(m_stores->preferences, m_stores->secrets,
                            m_server->baseUrl().toString());
        media.load();
        QVERIFY(media.isActive());
        QCOMPARE(media.selected().id(), QStringLiteral("none"));
        QCOMPARE(media.keyFor(QStringLiteral("pexels")), QStringLiteral("5"));
        QVERIFY(!test::waitFor(media.resolve(QStringLiteral("sea"))));
        QVERIFY(m_server->requests().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestImageSources)
#include "tst_image_sources.moc"
