/*
 * Exercises version comparison and the reading of an update manifest over HTTP, with 1.1.1 as the
 * running version throughout. Each data function fills the table for the test of the same name.
 * The network tests first register an answer on a local server, then build a checker on that
 * server's URL and wait for its result, which is empty when no usable manifest arrived.
 */
#include "support/test_http_server.h"
#include "support/wait_for.h"
#include "updates/update_checker.h"

#include <QTest>

using namespace corvena;
using namespace std::chrono_literals;
using corvena::test::CannedAnswer;
using corvena::test::TestHttpServer;

// Bodies with URLs use plain literals: moc reads "//" inside a raw string as a comment.
class TestUpdateChecker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void isNewer_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("newer");
        // Short forms are accepted: 1.2 wins on its second part and 2 on its first. In 01.2.0 the
        // leading zero does not matter, so 2 against 1 in the second part decides; a plain text
        // comparison would call it older.
        for (const char* v : {"1.1.2", "1.2", "2", "1.10.0", "1.1.10", "01.2.0"})
            QTest::newRow(v) << QString::fromLatin1(v) << true;
        for (const char* v :
             {"1.1.1", "1.1", "1.1.1.9", "1.0.9", "0.9", "1.1.x", "v2.0.0", "", "garbage", "1..2"})
            QTest::newRow(v) << QString::fromLatin1(v) << false;
    }
    void isNewer() {
        QFETCH(QString, version);
        QFETCH(bool, newer);
        QCOMPARE(UpdateChecker(QString(), QStringLiteral("1.1.1")).isNewer(version), newer);
    }

    void readsTheManifest_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<bool>("newer");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("url");
        // A plain string column cannot tell missing notes from empty ones, hence the marker.
        QTest::addColumn<QString>("notes"); // "<none>" for none

        QTest::newRow("newer") << 200
                               << QByteArray("{\"version\": \"1.2.0\", \"url\": "
                                             "\"https://dl/1.2.0\", \"notes\": \"Faster renders\"}")
                               << true << true << "1.2.0"
                               << "https://dl/1.2.0"
                               << "Faster renders";
        QTest::newRow("same") << 200 << QByteArray(R"({"version": "1.1.1"})") << true << false
                              << "1.1.1"
                              << ""
                              << "<none>";
        // A missing version is no failure: the running version is reported instead, so newer is
        // false, and the url is still read.
        QTest::newRow("no version")
            << 200 << QByteArray("{\"url\": \"https://dl\"}") << true << false << "1.1.1"
            << "https://dl"
            << "<none>";
        // Null counts as absent here, while notes of a wrong type reject the whole manifest.
        QTest::newRow("null notes")
            << 200 << QByteArray(R"({"version": "2", "notes": null})") << true << true << "2"
            << ""
            << "<none>";
        QTest::newRow("extra members")
            << 200 << QByteArray(R"({"version": "1.1.2", "size": 5})") << true << true << "1.1.2"
            << ""
            << "<none>";
        // The status outranks the body: this one is a valid manifest for 9.0.0 and still gives no
        // answer. Rows without an answer leave out the remaining columns, so the test must return
        // before fetching them.
        QTest::newRow("404") << 404 << QByteArray(R"({"version": "9.0.0"})") << false;
        QTest::newRow("500") << 500 << QByteArray("oops") << false;
        QTest::newRow("array") << 200 << QByteArray(R"(["1.2.0"])") << false;
        QTest::newRow("not json") << 200 << QByteArray("<html>") << false;
        QTest::newRow("numeric version") << 200 << QByteArray(R"({"version": 2})") << false;
        QTest::newRow("numeric notes")
            << 200 << QByteArray(R"({"version": "2", "notes": 1})") << false;
    }
    void readsTheManifest() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, answered);
        TestHttpServer server;
        server.answer("/version.json", TestHttpServer::json(status, body));
        UpdateChecker checker(server.url("/version.json"), QStringLiteral("1.1.1"));
        const auto info = test::waitFor(checker.check());
        // One request even when the answer is an error: a failed check is not retried.
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().method, QByteArray("GET"));
        QCOMPARE(info.has_value(), answered);
        if (!answered)
            return;
        QFETCH(bool, newer);
        QFETCH(QString, version);
        QFETCH(QString, url);
        QFETCH(QString, notes);
        QCOMPARE(info->newer, newer);
        QCOMPARE(info->version, version);
        QCOMPARE(info->url, url);
        QCOMPARE(info->notes.value_or(QStringLiteral("<none>")), notes);
    }

    void lateOrMissingServerGivesNone() {
        TestHttpServer server;
        // The manifest itself is good, but it comes after 1500 ms and the checker waits only 200
        // ms, so the empty result comes from the time limit.
        server.answer("/version.json", CannedAnswer{200, {}, R"({"version": "9"})", 1500ms});
        UpdateChecker late(server.url("/version.json"), QStringLiteral("1.1.1"), 200ms);
        QVERIFY(!test::waitFor(late.check()));

        // With nothing listening any more, the check must again end in an empty result, not in an
        // exception.
        server.close();
        UpdateChecker gone(server.url("/version.json"), QStringLiteral("1.1.1"), 2s);
        QVERIFY(!test::waitFor(gone.check()));
    }
};

QTEST_GUILESS_MAIN(TestUpdateChecker)
#include "tst_update_checker.moc"
