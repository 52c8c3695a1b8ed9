// The request reader's typed scenes: accents as colours, chart points, the card's language,
// each read once and written by each renderer in its tool's own form.
#include "composer/remotion_props.h"
#include "ffmpeg/ffmpeg_commands.h"
#include "platform/errors.h"
#include "render/render_request.h"

#include <QTest>

using namespace corvena;

namespace {

// The first scene of a one-scene request whose entry is `entry`.
RenderScene readOne(const QByteArray& entry) {
    // The entry is wrapped in brackets so that it goes through the reader of whole requests. As
    // the list's single member it is "scene 1" in every refusal, which is why the expected
    // messages below carry that number.
    const QList<RenderScene> scenes =
        parseRenderRequest(Json::parse(QByteArray("[" + entry + "]").toStdString()));
    return scenes.first();
}

// Gives the reader's complaint about an entry, or an empty text when the entry is accepted, so a
// comparison with an expected message also fails when nothing was refused. Exceptions other than
// DecodeError pass through to the test.
QString refusal(const QByteArray& entry) {
    try {
        readOne(entry);
    } catch (const DecodeError& error) {
        return error.message();
    }
    return QString();
}

} // namespace

// Each case sends JSON text through the request reader, then checks the typed scene, what a
// renderer writes from it, or the message of the refusal. A slot ending in _data fills the table
// for the slot of the same name, which runs once per row.
class TestRenderScenes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Entries with "#" are plain literals: moc takes a "#" in a raw string for a directive.
    void accentsAreColours_data() {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("ffmpeg");   // as FFmpeg's options take it
        QTest::addColumn<QString>("composer"); // as the composer's props carry it
        QTest::newRow("six digits") << QByteArray(R"({"accent": "22d3ee"})") << "0x22D3EE"
                                    << "#22D3EE";
        QTest::newRow("with #, upper case") << QByteArray("{\"accent\": \"#22D3EE\"}") << "0x22D3EE"
                                            << "#22D3EE";
        QTest::newRow("with 0x") << QByteArray(R"({"accent": "0x22d3ee"})") << "0x22D3EE"
                                 << "#22D3EE";
        // The request reader drops the spaces before the colour is parsed; RgbColour::fromHex
        // itself takes none, as a later case checks.
        QTest::newRow("amber, spaced") << QByteArray("{\"accent\": \" #f59e0b \"}") << "0xF59E0B"
                                       << "#F59E0B";
        // Black has the value 0, so this row fails if zero is taken for a missing accent and
        // replaced by cyan. It also needs the leading zeros to be written out.
        QTest::newRow("black") << QByteArray(R"({"accent": "000000"})") << "0x000000"
                               << "#000000";
        // No accent: the palette's first, cyan.
        QTest::newRow("absent") << QByteArray(R"({"headline": "H"})") << "0x22D3EE"
                                << "#22D3EE";
        // A null counts as absent, while an empty text is refused in the next table.
        QTest::newRow("null") << QByteArray(R"({"accent": null})") << "0x22D3EE"
                              << "#22D3EE";
    }
    void accentsAreColours() {
        QFETCH(QByteArray, entry);
        QFETCH(QString, ffmpeg);
        QFETCH(QString, composer);
        const RenderScene scene = readOne(entry);
        QCOMPARE(ffmpeg::colour(scene.accent), ffmpeg);
        // The same parsed scene feeds both writers, so a difference between the two forms can come
        // only from the writing.
        const Json cut = remotion::sceneToCut(0, scene, 0, 4);
        QCOMPARE(QString::fromStdString(cut["accentColor"].get<std::string>()), composer);
    }

    void accentsThatAreNoColourAreRefused_data() {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("message");
        const QString notAColour =
            QStringLiteral("scene 1: \"accent\" is not a colour (six hexadecimal digits RRGGBB)");
        QTest::newRow("a name") << QByteArray(R"({"accent": "red"})") << notAColour;
        QTest::newRow("five digits") << QByteArray(R"({"accent": "22d3e"})") << notAColour;
        QTest::newRow("with alpha") << QByteArray("{\"accent\": \"#22d3eeff\"}") << notAColour;
        // The prefix must be a lower-case 0x, although the digits may be in either case.
        QTest::newRow("upper-case 0X") << QByteArray(R"({"accent": "0X22d3ee"})") << notAColour;
        // Either mark is accepted alone, but not one after the other.
        QTest::newRow("two marks") << QByteArray("{\"accent\": \"#0x22d3ee\"}") << notAColour;
        QTest::newRow("empty") << QByteArray(R"({"accent": ""})") << notAColour;
        // 2282478 is 0x22D3EE in decimal, the palette's cyan, and is still refused: the type is
        // checked first, so the message differs from the other rows.
        QTest::newRow("a number") << QByteArray(R"({"accent": 2282478})")
                                  << QStringLiteral("scene 1: \"accent\" is not a text");
    }
    void accentsThatAreNoColourAreRefused() {
        QFETCH(QByteArray, entry);
        QFETCH(QString, message);
        QCOMPARE(refusal(entry), message);
    }

    void aColourIsSixDigitsAndNothingAfter() {
        QCOMPARE(RgbColour::fromHex(QStringLiteral("#a78bfa")), RgbColour(0xa78bfa));
        // A regular expression ending in $ also matches before a final newline, so a trailing
        // newline needs a row of its own.
        QVERIFY(!RgbColour::fromHex(QStringLiteral("22d3ee\n")));
        QVERIFY(!RgbColour::fromHex(QStringLiteral(" 22d3ee")));
        // A palette colour's alpha is not part of the accent.
        QCOMPARE(RgbColour(0xFF22D3EE).rgb(), 0x22D3EEu);
    }

    // A missing label becomes an empty text and a missing value 0, so an empty object is still a
    // point and keeps its place in the list.
    void chartPointsAreReadOnce() {
        const RenderScene scene = readOne(
            R"({"type": "bar_chart", "chartData": [{"label": "Tokyo", "value": 37},
               {"label": "Delhi", "value": 32.5}, {"value": 3}, {}]})");
        const QList<RenderScene::ChartPoint> expected{
            {"Tokyo", 37}, {"Delhi", 32.5}, {"", 3}, {"", 0}};
        QCOMPARE(scene.chartData, expected);
        // The composer carries them as the request gave them: whole numbers stay whole.
        const Json cut = remotion::sceneToCut(0, scene, 0, 4);
        // The dumped text is compared, not the numbers, so 37 written as 37.0 would fail here
        // although the two are equal as doubles.
        QCOMPARE(QString::fromStdString(cut["chartData"].dump()),
                 QStringLiteral(R"([{"label":"Tokyo","value":37},{"label":"Delhi","value":32.5},)"
                                R"({"label":"","value":3},{"label":"","value":0}])"));

        // Wrong types are refused instead of converted. These entries have no "type", so the
        // points are checked even when the scene is not declared a bar chart.
        QCOMPARE(refusal(R"({"chartData": [{"label": 1}]})"),
                 QStringLiteral("scene 1: \"label\" is not a text"));
        QCOMPARE(refusal(R"({"chartData": [3]})"),
                 QStringLiteral("scene 1: chart point is not a JSON object"));
        QCOMPARE(refusal(R"({"chartData": {"label": "x"}})"),
                 QStringLiteral("scene 1: \"chartData\" is not a list"));
    }

    // A video behind the card is a path beside the photo, trimmed, and written only when set.
    void aVideoBackgroundIsReadOnceAndWrittenWhenSet() {
        const RenderScene scene =
            readOne(R"({"imageUrl": "p.jpeg", "videoUrl": "  clips/waves.mp4 "})");
        QCOMPARE(scene.videoUrl, QStringLiteral("clips/waves.mp4"));
        QCOMPARE(scene.imageUrl, QStringLiteral("p.jpeg"));
        QVERIFY(readOne("{}").videoUrl.isEmpty());
        QCOMPARE(refusal(R"({"videoUrl": ["a.mp4"]})"),
                 QStringLiteral("scene 1: \"videoUrl\" is not a text"));

        Scene plain;
        QVERIFY(!renderEntry(plain).contains("videoUrl"));
        Scene withClip = plain.copyWith({.videoUrl = QStringLiteral("clips/waves.mp4")});
        QCOMPARE(QString::fromStdString(renderEntry(withClip)["videoUrl"].get<std::string>()),
                 QStringLiteral("clips/waves.mp4"));
        // What the writer puts out goes back through the reader, so the two must agree on the key
        // and on the form of the path.
        QCOMPARE(readRenderScene(renderEntry(withClip)).videoUrl, withClip.videoUrl);
    }

    void theCardsLanguageComesFromItsTexts_data() {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("language");
        // The Latin title "Hook" must not outweigh the Japanese headline.
        QTest::newRow("Japanese headline")
            << QByteArray(R"({"title": "Hook", "headline": "ミツバチが大切な理由"})") << "ja";
        QTest::newRow("Arabic subtitle")
            << QByteArray(R"({"title": "1", "subtitle": "لماذا النحل مهم للغاية"})") << "ar";
        QTest::newRow("German texts")
            << QByteArray(
                   R"({"title": "Warum", "headline": "Die Bienen sind wichtig", "subtitle": "und nicht nur für den Honig"})")
            << "de";
        // Digits and signs belong to no language, so the result is empty and no default is put in
        // its place.
        QTest::newRow("no letters") << QByteArray(R"({"headline": "42", "subtitle": "%"})") << "";
    }
    void theCardsLanguageComesFromItsTexts() {
        QFETCH(QByteArray, entry);
        QFETCH(QString, language);
        QCOMPARE(readOne(entry).language, language);
    }
};

// Runs without a GUI application, so no display is needed. The .moc include has to follow the
// class because its Q_OBJECT stands in a .cpp file.
QTEST_GUILESS_MAIN(TestRenderScenes)
#include "tst_render_scenes.moc"
