/*
 * Checks how scenes and studio projects are read from JSON, written back and copied. Reading is
 * lenient about what is absent, which gets a default, and strict about kind, where a wrong one
 * throws DecodeError. Writing is compared as text, because the order of the keys, the form of the
 * numbers and the leaving out of defaults are all part of the format. Most written values are then
 * read back and compared whole, so a field added to only one side shows up. The tests share no
 * state and can run in any order.
 */
#include "models/chat_message.h"
#include "models/scene.h"
#include "models/studio_project.h"
#include "platform/errors.h"

#include <QTest>

using namespace corvena;

namespace {

Json parse(const char* text) {
    return Json::parse(text);
}

} // namespace

class TestModels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sceneDefaultsForMissingAndNullMembers() {
        // A missing member and a null one must mean the same, so both scenes go through the same
        // checks below.
        const Scene fromIdOnly = Scene::fromJson(parse(R"({"id": "s1"})"));
        const Scene fromNulls = Scene::fromJson(parse(
            R"({"id": "s1", "type": null, "title": null, "start": null, "end": null,
                "accent": null, "headline": null, "subtitle": null, "chartData": null,
                "imageQuery": null, "imageUrl": null})"));
        for (const Scene& scene : {fromIdOnly, fromNulls}) {
            QCOMPARE(scene.id, QStringLiteral("s1"));
            QCOMPARE(scene.type, QStringLiteral("text_card"));
            QCOMPARE(scene.title, QStringLiteral("Scene"));
            QCOMPARE(scene.startSeconds, 0.0);
            QCOMPARE(scene.endSeconds, 4.0);
            // Eight hex digits with the alpha first, so the default is a fully opaque colour.
            QCOMPARE(scene.accent, 0xFF22D3EEu);
            QVERIFY(scene.headline.isEmpty() && scene.subtitle.isEmpty());
            QVERIFY(scene.chartData.isEmpty());
            QVERIFY(scene.imageQuery.isEmpty() && scene.imageUrl.isEmpty());
        }
        // Even the id has a fallback, so an empty object still gives a usable scene.
        QCOMPARE(Scene::fromJson(parse("{}")).id, QStringLiteral("scene"));
    }

    void sceneWritesKeysInOrderAndOmitsEmptyOptionals() {
        Scene scene;
        scene.id = QStringLiteral("a");
        scene.type = QStringLiteral("stat_card");
        scene.title = QStringLiteral("Stat");
        scene.startSeconds = 1.5;
        scene.endSeconds = 4;
        scene.headline = QStringLiteral("8.1B");
        scene.subtitle = QStringLiteral("Café ☕");
        // Compared as text, since comparing parsed objects need not show the order of the keys.
        // The end of 4 is written as 4.0, the accent 0xFF22D3EE as the decimal 4280472558, and
        // letters outside ASCII as they are. The empty optional members do not appear.
        QCOMPARE(QString::fromStdString(scene.toJson().dump()),
                 QStringLiteral(R"({"id":"a","type":"stat_card","title":"Stat","start":1.5,)"
                                R"("end":4.0,"accent":4280472558,"headline":"8.1B",)"
                                R"("subtitle":"Café ☕"})"));

        scene.chartData = {{QStringLiteral("Tokyo"), 37}};
        scene.imageQuery = QStringLiteral("city skyline");
        scene.imageUrl = QStringLiteral("images/1.jpeg");
        scene.videoUrl = QStringLiteral("clips/waves.mp4");
        scene.motion = false; // on is the default, and is not written
        const Json written = scene.toJson();
        // section() from 1 gives everything after the first "subtitle", so the expected text
        // starts with the colon and only the newly filled members are spelled out.
        QCOMPARE(QString::fromStdString(written.dump()).section(QStringLiteral("\"subtitle\""), 1),
                 QStringLiteral(
                     R"(:"Café ☕","chartData":[{"label":"Tokyo","value":37.0}],)"
                     R"("imageQuery":"city skyline",)"
                     R"("imageUrl":"images/1.jpeg","videoUrl":"clips/waves.mp4","motion":false})"));
        // Reading must restore everything written, including motion, whose false would be lost if
        // only the default were used.
        QCOMPARE(Scene::fromJson(written), scene);
    }

    void accentUsesLow32Bits_data() {
        QTest::addColumn<QString>("accent");
        QTest::addColumn<quint32>("expected");
        QTest::newRow("cyan") << "4280472558" << 0xFF22D3EEu;
        // 8575439854 is 4294967296, or 2 to the power of 32, more than the cyan above; dropping
        // the higher bits gives the same colour.
        QTest::newRow("above 32 bits") << "8575439854" << 0xFF22D3EEu;
        // The same 32 bits read as a signed number: -14494738 plus 4294967296 is 4280472558.
        QTest::newRow("negative") << "-14494738" << 0xFF22D3EEu;
        // The fraction is cut off, not rounded, as rounding would give 4280472559.
        QTest::newRow("fraction") << "4280472558.7" << 0xFF22D3EEu;
        QTest::newRow("opaque blue") << "4278190335" << 0xFF0000FFu;
    }
    void accentUsesLow32Bits() {
        QFETCH(QString, accent);
        QFETCH(quint32, expected);
        // The accent is put in as bare text, so each row is read as a JSON number in exactly the
        // spelling given.
        const Scene scene = Scene::fromJson(
            Json::parse(QStringLiteral(R"({"accent": %1})").arg(accent).toStdString()));
        QCOMPARE(scene.accent, expected);
        // Whatever the input looked like, the colour is written as an unsigned number, so a
        // negative accent comes back positive.
        QCOMPARE(scene.toJson()["accent"].get<quint64>(), quint64(expected));
    }

    void chartDataKeepsOnlyObjects() {
        const Scene scene = Scene::fromJson(parse(
            R"({"chartData": [1, "x", {"label": "A", "value": 2}, null, [], {"value": 3}, {}]})"));
        // Of seven entries the three objects stay, in their order. A missing label becomes an
        // empty text and a missing value 0, so even {} counts as an entry.
        const QList<ChartDatum> expected{{QStringLiteral("A"), 2}, {QString(), 3}, {QString(), 0}};
        QCOMPARE(scene.chartData, expected);
    }

    void projectReadsDefaultsAndNumbers() {
        const StudioProject empty = StudioProject::fromJson(parse("{}"));
        QCOMPARE(empty.id, QStringLiteral("p"));
        QCOMPARE(empty.name, QStringLiteral("Untitled"));
        QVERIFY(empty.scenes.isEmpty());
        QCOMPARE(empty.stage, 2);
        QCOMPARE(empty.updatedAt, QString());
        QCOMPARE(empty.voice, QStringLiteral("Samantha"));
        QCOMPARE(empty.runtime, QStringLiteral("ffmpeg"));
        QVERIFY(!empty.hasRender());

        // Entries of "scenes" that are not objects are skipped, so 7 and "scene" go and a and b
        // stay. The numbers may come as whole or fractional: 12 is read as 12.0 seconds and 1024.0
        // as 1024 bytes.
        const StudioProject project = StudioProject::fromJson(parse(
            R"({"scenes": [7, "scene", {"id": "a"}, {"id": "b"}], "stage": 3.9,
                "renderSeconds": 12, "renderBytes": 1024.0, "renderPath": "/r.mp4"})"));
        QCOMPARE(project.scenes.size(), 2);
        QCOMPARE(project.scenes[1].id, QStringLiteral("b"));
        QCOMPARE(project.stage, 3);
        // An earlier version's one render becomes the first of the list, where it is.
        QCOMPARE(project.renders, (QList<KeptRender>{{QStringLiteral("/r.mp4"), "16:9", "files",
                                                      "ffmpeg", 12.0, 1024, QString()}}));
        QVERIFY(project.hasRender());
        // Cut towards zero: 3.9 gives 3 above and -1.5 gives -1, where rounding down would give
        // -2.
        QCOMPARE(StudioProject::fromJson(parse(R"({"stage": -1.5})")).stage, -1);
    }

    void projectWritesKeysInOrder() {
        StudioProject project;
        project.id = QStringLiteral("proj_1");
        project.name = QStringLiteral("Demo");
        project.updatedAt = QStringLiteral("2024-05-01T10:00:00.000000");
        // With no renders, neither the list nor the three single render keys are written. Stage,
        // voice and runtime are written even at their defaults.
        QCOMPARE(QString::fromStdString(project.toJson().dump()),
                 QStringLiteral(R"({"id":"proj_1","name":"Demo","scenes":[],"stage":2,)"
                                R"("updatedAt":"2024-05-01T10:00:00.000000","voice":"Samantha",)"
                                R"("runtime":"ffmpeg"})"));

        // The video's shape and captions are written only when they are not the defaults every
        // earlier project had, and read back.
        StudioProject shaped = project;
        shaped.format = QStringLiteral("9:16");
        shaped.captions = QStringLiteral("burned");
        const Json shapedJson = shaped.toJson();
        // The last 40 characters hold both new keys and the end of the runtime before them, which
        // also fixes where they stand.
        QCOMPARE(
            QString::fromStdString(shapedJson.dump()).right(40),
            QStringLiteral(R"("runtime":"ffmpeg","format":"9:16","captions":"burned"})").right(40));
        QCOMPARE(StudioProject::fromJson(shapedJson), shaped);
        // The plain project was written without these keys, so this shows that leaving them out
        // loses nothing.
        QCOMPARE(StudioProject::fromJson(project.toJson()).format, QStringLiteral("16:9"));
        QCOMPARE(StudioProject::fromJson(project.toJson()).captions, QStringLiteral("files"));

        // Every render, newest first; the newest also where earlier versions read their one.
        project.renders = {{"/r/b.mp4", "9:16", "burned", "native", 23.5, 4096, "2024-05-02T10:00"},
                           {"/r/a.mp4", "16:9", "files", "ffmpeg", 12, 2048, "2024-05-01T10:00"}};
        const Json written = project.toJson();
        // The cut is at the first "runtime", the project's own; those inside the renders stay in
        // the compared text. The closing renderPath, renderSeconds and renderBytes repeat the
        // first render of the list.
        QCOMPARE(QString::fromStdString(written.dump()).section(QStringLiteral("\"runtime\""), 1),
                 QStringLiteral(R"(:"ffmpeg","renders":[{"path":"/r/b.mp4","format":"9:16",)"
                                R"("captions":"burned","runtime":"native","seconds":23.5,)"
                                R"("bytes":4096,"madeAt":"2024-05-02T10:00"},{"path":"/r/a.mp4",)"
                                R"("format":"16:9","captions":"files","runtime":"ffmpeg",)"
                                R"("seconds":12.0,"bytes":2048,"madeAt":"2024-05-01T10:00"}],)"
                                R"("renderPath":"/r/b.mp4","renderSeconds":23.5,)"
                                R"("renderBytes":4096})"));
        // The text now holds the newest render twice, in the list and in the single keys. Reading
        // must still give two renders, not three.
        QCOMPARE(StudioProject::fromJson(written), project);
        // An empty legacy path is no render.
        QVERIFY(!StudioProject::fromJson(parse(R"({"renderPath": ""})")).hasRender());
    }

    // Each row is valid JSON with one member of the wrong kind. Such a value is refused rather
    // than replaced by a default, so damaged data is not quietly read as an empty project.
    void wrongKindsFailTheRead_data() {
        QTest::addColumn<QString>("project");
        QTest::newRow("numeric id") << R"({"id": 7})";
        QTest::newRow("numeric name") << R"({"name": 1})";
        QTest::newRow("scenes object") << R"({"scenes": {}})";
        QTest::newRow("stage text") << R"({"stage": "2"})";
        // A boolean must not pass as the number 1.
        QTest::newRow("stage boolean") << R"({"stage": true})";
        QTest::newRow("updatedAt number") << R"({"updatedAt": 20240501})";
        // The number 0 is not taken for "no path"; only a missing, null or empty one is.
        QTest::newRow("renderPath number") << R"({"renderPath": 0})";
        QTest::newRow("renderSeconds text") << R"({"renderSeconds": "12"})";
        QTest::newRow("renderBytes text") << R"({"renderBytes": "1024"})";
        QTest::newRow("renders object") << R"({"renders": {}})";
        QTest::newRow("render seconds text") << R"({"renders": [{"seconds": "9"}]})";
        QTest::newRow("render path number") << R"({"renders": [{"path": 9}]})";
        QTest::newRow("scene start text") << R"({"scenes": [{"start": "0"}]})";
        QTest::newRow("scene accent text") << R"({"scenes": [{"accent": "#22d3ee"}]})";
        QTest::newRow("scene chartData text") << R"({"scenes": [{"chartData": "none"}]})";
        // A wrong kind at the deepest level, a datum within a scene, fails the whole project.
        QTest::newRow("datum label number") << R"({"scenes": [{"chartData": [{"label": 1}]}]})";
        QTest::newRow("datum value text") << R"({"scenes": [{"chartData": [{"value": "1"}]}]})";
        QTest::newRow("imageUrl array") << R"({"scenes": [{"imageUrl": []}]})";
        QTest::newRow("videoUrl number") << R"({"scenes": [{"videoUrl": 7}]})";
    }
    void wrongKindsFailTheRead() {
        QFETCH(QString, project);
        QVERIFY_THROWS_EXCEPTION(DecodeError,
                                 StudioProject::fromJson(Json::parse(project.toStdString())));
    }

    void copyWithReplacesOnlyWhatIsGiven() {
        Scene scene = Scene::fromJson(parse(
            R"({"id": "a", "type": "bar_chart", "title": "T", "start": 1, "end": 5,
                "headline": "H", "subtitle": "S", "chartData": [{"label": "x", "value": 1}],
                "imageQuery": "q", "imageUrl": "u"})"));
        // Nothing given means nothing changed, and the result is still an object of its own.
        const Scene same = scene.copyWith();
        QCOMPARE(same, scene);
        QVERIFY(&same != &scene);

        const Scene edited = scene.copyWith({.headline = QStringLiteral("New")});
        QCOMPARE(edited.headline, QStringLiteral("New"));
        // Comparing with a full copy, edited by hand, would show any other field that copyWith()
        // touched.
        Scene expected = scene;
        expected.headline = QStringLiteral("New");
        QCOMPARE(edited, expected);

        // An empty list or text that is given counts as a value and clears the field; only a field
        // left out keeps the old one. Designated initializers must follow the order in which the
        // fields are declared.
        const Scene cleared = scene.copyWith(
            {.endSeconds = 9, .chartData = QList<ChartDatum>(), .imageUrl = QString()});
        QCOMPARE(cleared.endSeconds, 9.0);
        QVERIFY(cleared.chartData.isEmpty() && !cleared.hasImage());
        // The source scene keeps its chart and image: copyWith() changes the copy alone.
        QVERIFY(scene.isChart() && scene.hasImage());
    }

    void derivedFlags() {
        Scene scene;
        for (const char* type : {"bar_chart", "pie_chart"}) {
            scene.type = QString::fromLatin1(type);
            QVERIFY(scene.isChart());
        }
        // "Bar_Chart" is here because the type is matched exactly, capitals included.
        for (const char* type : {"hero_title", "stat_card", "text_card", "Bar_Chart"}) {
            scene.type = QString::fromLatin1(type);
            QVERIFY(!scene.isChart());
        }
    }
};

QTEST_GUILESS_MAIN(TestModels)
#include "tst_models.moc"
