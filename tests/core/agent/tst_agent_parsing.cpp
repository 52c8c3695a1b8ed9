/*
 * Checks how free text from a language model is turned into scenes, chart data, revisions and chat
 * answers, with strings as the only input and no server involved. The readers differ in how they
 * fail, and the tables pin that down. A plan that cannot be found gives an empty list, while a
 * revision that cannot be found throws OllamaException. In both, a known member of the wrong kind
 * throws DecodeError. A chat answer reports its trouble as a kind of its own, with the reason as
 * its text.
 */
#include "agent/agent_parsing.h"
#include "agent/chat_answer.h"
#include "platform/errors.h"

#include <QTest>

using namespace corvena;

class TestAgentParsing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The number between the two objects is skipped but still takes up a position. Ids, default
    // titles and accents follow the position in the array, while the times follow only the scenes
    // that were kept.
    void proseAroundAnArrayWithSkippedElements() {
        const QList<Scene> scenes =
            parseScenes(QStringLiteral("Sure! Here is your plan:\n"
                                       R"([{"title": "Hook", "seconds": 3}, 5, {"seconds": 40}])"
                                       "\nHope that helps."));
        QCOMPARE(scenes.size(), 2);
        QCOMPARE(scenes[0].id, QStringLiteral("gen_0"));
        QCOMPARE(scenes[0].title, QStringLiteral("Hook"));
        QCOMPARE(scenes[0].type, QStringLiteral("text_card"));
        QCOMPARE(scenes[0].startSeconds, 0.0);
        QCOMPARE(scenes[0].endSeconds, 3.0);
        QCOMPARE(scenes[0].accent, accentPalette[0]);
        // Third element of the array, hence gen_2, "Scene 3" and the third accent, although it is
        // the second scene in the list.
        QCOMPARE(scenes[1].id, QStringLiteral("gen_2"));
        QCOMPARE(scenes[1].title, QStringLiteral("Scene 3"));
        QCOMPARE(scenes[1].startSeconds, 3.0);
        // The 40 seconds are cut to 15, and the scene starts at 3, so it ends at 18.
        QCOMPARE(scenes[1].endSeconds, 18.0);
        QCOMPARE(scenes[1].accent, accentPalette[2]);
    }

    // Five scenes inside a code fence, each aimed at other members: trimming, the two names for
    // chart data, unknown types, nulls, and lengths beyond both limits.
    void readsEveryMemberOfAScene() {
        const QList<Scene> scenes = parseScenes(QStringLiteral(R"(```json
[
 {"title": "Hook", "type": "hero_title", "seconds": 0.2, "headline": "Café ☕", "subtitle": "s",
  "image": "  ocean waves aerial \n"},
 {"type": "bar_chart", "data": [5, {"label": "Tokyo", "value": 37}], "chartData": [{"label": "x"}]},
 {"type": "pie_chart", "chartData": [{"label": "Gas", "value": 28.5}, {}], "data": null},
 {"type": "custom_kind", "data": "not a list", "seconds": null},
 {"seconds": 15.5, "headline": null}
]
```)"));
        QCOMPARE(scenes.size(), 5);
        QCOMPARE(scenes[0].type, QStringLiteral("hero_title"));
        QCOMPARE(scenes[0].endSeconds, 1.0); // 0.2 clamped up to 1
        QCOMPARE(scenes[0].headline, QStringLiteral("Café ☕"));
        // The \n in the raw string is a JSON escape that becomes a real line break, and it is
        // trimmed along with the spaces.
        QCOMPARE(scenes[0].imageQuery, QStringLiteral("ocean waves aerial"));
        // The model's "image" is a search phrase, so it fills imageQuery and leaves the address
        // empty.
        QVERIFY(scenes[0].imageUrl.isEmpty());
        // With both lists present, "data" wins over "chartData", and the bare 5 in it is skipped.
        QCOMPARE(scenes[1].chartData, (QList<ChartDatum>{{QStringLiteral("Tokyo"), 37}}));
        // A null "data" counts as missing, so "chartData" is used. Its empty object still makes an
        // entry, with no label and the value 0.
        QCOMPARE(scenes[2].chartData,
                 (QList<ChartDatum>{{QStringLiteral("Gas"), 28.5}, {QString(), 0}}));
        QCOMPARE(scenes[3].type, QStringLiteral("custom_kind"));
        // A "data" that is not a list gives an empty chart, whereas a wrong kind inside a list
        // entry fails the whole plan, as wrongKindsFailThePlan() shows.
        QVERIFY(scenes[3].chartData.isEmpty());
        QCOMPARE(scenes[3].endSeconds - scenes[3].startSeconds, 4.0); // missing seconds
        // 15.5 is cut to the upper limit of 15.
        QCOMPARE(scenes[4].endSeconds - scenes[4].startSeconds, 15.0);
        QCOMPARE(scenes[4].accent, accentPalette[0]); // position 4 wraps round the palette
        QCOMPARE(scenes[4].title, QStringLiteral("Scene 5"));
        // The lengths are 1, 4, 4, 4 and 15 seconds, so the scenes start at 0, 1, 5, 9 and 13 with
        // no gap or overlap.
        for (qsizetype i = 1; i < scenes.size(); ++i)
            QCOMPARE(scenes[i].startSeconds, scenes[i - 1].endSeconds);
    }

    // Answers from which no scene can be taken. None of them is an error at this level: the caller
    // gets an empty list and decides what that means.
    void unusableAnswersGiveNoScenes_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("empty") << "";
        QTest::newRow("prose only") << "I cannot help with that.";
        QTest::newRow("close before open") << "] then [";
        QTest::newRow("single bracket") << "[";
        QTest::newRow("not json") << "[this is not json]";
        // From the first opening bracket to the last closing one, the text is "[brackets] like
        // [...]", which is not JSON, so the good array at the end is not picked out.
        QTest::newRow("brackets in prose") << "Use [brackets] like [{\"title\": \"a\"}]";
        // Elements that are not objects are skipped one by one, the nested list included, and
        // nothing is left.
        QTest::newRow("only non-objects") << "[1, \"two\", null, [3]]";
        QTest::newRow("empty array") << "[]";
        // Both brackets are there, but the object between them is never closed.
        QTest::newRow("unterminated") << "[{\"title\": \"a\"]";
    }
    void unusableAnswersGiveNoScenes() {
        QFETCH(QString, answer);
        QVERIFY(parseScenes(answer).isEmpty());
    }

    // Stricter than the skipping of non-objects: once an element is an object, a known member of
    // the wrong kind fails the plan as a whole. Nothing is converted, so neither "3" nor true
    // passes for a number.
    void wrongKindsFailThePlan_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("seconds text") << R"([{"seconds": "3"}])";
        QTest::newRow("seconds boolean") << R"([{"seconds": true}])";
        QTest::newRow("title number") << R"([{"title": 1}])";
        QTest::newRow("type object") << R"([{"type": {}}])";
        QTest::newRow("headline number") << R"([{"headline": 2}])";
        QTest::newRow("image list") << R"([{"image": ["a"]}])";
        QTest::newRow("label number") << R"([{"data": [{"label": 1, "value": 2}]}])";
        QTest::newRow("value text") << R"([{"chartData": [{"label": "a", "value": "2"}]}])";
        // The valid first scene does not rescue the plan; no partial list is returned.
        QTest::newRow("late element") << R"([{"title": "ok"}, {"subtitle": false}])";
    }
    void wrongKindsFailThePlan() {
        QFETCH(QString, answer);
        QVERIFY_THROWS_EXCEPTION(DecodeError, parseScenes(answer));
    }

    // Accepts any JSON value: anything but a list gives no data, and in a list only the objects
    // count. Negative values are kept and a missing label becomes empty.
    void chartDataFromAnyValue() {
        QVERIFY(parseChartData(Json("text")).isEmpty());
        QVERIFY(parseChartData(Json::object()).isEmpty());
        QCOMPARE(
            parseChartData(Json::parse(R"([{"label": "a", "value": 1}, 2, "x", {"value": -3}])")),
            (QList<ChartDatum>{{QStringLiteral("a"), 1}, {QString(), -3}}));
    }

    // The headline and subtitle columns hold the texts expected after the revision. "Old head" and
    // "Old sub" are the scene's own, so they mark a text that was not replaced.
    void revisions_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("both")
            << "Here:\n{\"headline\": \"  Punchy  \", \"subtitle\": \"Short\"}\nDone"
            << "Punchy"
            << "Short";
        // A headline of nothing but spaces is empty once trimmed and counts as not given, so a
        // model cannot blank a text this way.
        QTest::newRow("blank headline, no subtitle") << R"({"headline": "   "})"
                                                     << "Old head"
                                                     << "Old sub";
        QTest::newRow("nulls") << R"({"headline": null, "subtitle": null})"
                               << "Old head"
                               << "Old sub";
        QTest::newRow("subtitle only") << R"({"subtitle": "New sub", "extra": 5})"
                                       << "Old head"
                                       << "New sub";
        // The object ends at the last closing brace and not the first, otherwise the nested "meta"
        // would cut it short.
        QTest::newRow("fenced with nested object")
            << "```json\n{\"headline\": \"H\", \"meta\": {\"x\": 1}}\n```"
            << "H"
            << "Old sub";
    }
    void revisions() {
        QFETCH(QString, answer);
        QFETCH(QString, headline);
        QFETCH(QString, subtitle);
        Scene scene;
        scene.id = QStringLiteral("gen_1");
        scene.headline = QStringLiteral("Old head");
        scene.subtitle = QStringLiteral("Old sub");
        scene.imageUrl = QStringLiteral("u");
        const Scene revised = readRevision(scene, answer);
        QCOMPARE(revised.headline, headline);
        QCOMPARE(revised.subtitle, subtitle);
        // Puts the two old texts back and compares the whole scene, which proves that a revision
        // touches nothing else, the id and image address included.
        QCOMPARE(revised.copyWith({.headline = scene.headline, .subtitle = scene.subtitle}), scene);
    }

    void unusableRevisions_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("error"); // OllamaException text, or "decode"
        QTest::newRow("no brace") << "No JSON here"
                                  << "Model returned no usable revision";
        QTest::newRow("reversed") << "} {"
                                  << "Model returned no usable revision";
        QTest::newRow("single brace") << "{"
                                      << "Model returned no usable revision";
        QTest::newRow("not json") << "{headline: nope}"
                                  << "Model revision was not valid JSON";
        // Taken from the first brace to the last, the two objects form one text that is not valid
        // JSON; neither of them is chosen.
        QTest::newRow("two objects") << R"({"headline": "a"} {"headline": "b"})"
                                     << "Model revision was not valid JSON";
        QTest::newRow("headline number") << R"({"headline": 5})"
                                         << "decode";
        QTest::newRow("subtitle object") << R"({"headline": "ok", "subtitle": {}})"
                                         << "decode";
    }
    // One table covers two exception types. An OllamaException must carry the row's message, and a
    // DecodeError is accepted only where the row says "decode", so the wrong type fails the
    // comparison.
    void unusableRevisions() {
        QFETCH(QString, answer);
        QFETCH(QString, error);
        try {
            readRevision(Scene(), answer);
            QFAIL("revision accepted");
        } catch (const OllamaException& e) {
            QCOMPARE(e.message(), error);
        } catch (const DecodeError&) {
            QCOMPARE(error, QStringLiteral("decode"));
        }
    }

    // The text column means two things: the model's trimmed reply for prose and proposals, and the
    // reason for unreadable answers. The rows refer to the two-scene plan built in chatAnswers(),
    // whose scenes are numbered from 1.
    void chatAnswers_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("diff");
        const auto prose = int(ChatAnswer::Kind::prose);
        const auto proposal = int(ChatAnswer::Kind::proposal);
        const auto unreadable = int(ChatAnswer::Kind::unreadable);
        QTest::newRow("no change asked") << R"({"reply":" Sounds good. ","changes":[]})" << prose
                                         << "Sounds good." << QStringList{};
        QTest::newRow("prose, no format kept")
            << "  Happy to help  " << prose << "Happy to help" << QStringList{};
        // Scene 2 is named twice, and the later subtitle replaces "old". The 40 seconds are cut to
        // 15.0 against a present length of 4.0. Scene 1 already says "Bees", so it adds no line.
        // The lines come as headline, subtitle, length, whatever the order in the JSON.
        QTest::newRow("fields in order, a scene named twice keeps its last, the same text is no "
                      "change, lengths held to 15 s")
            << R"({"reply":"Done","changes":[{"scene":2,"subtitle":"old"},)"
               R"({"scene":2,"subtitle":"Most crops","seconds":40,"headline":"3 in 4"},)"
               R"({"scene":1,"headline":"Bees"}]})"
            << proposal << "Done"
            << QStringList{"Scene 2 · Headline: “Crops” → “3 in 4”",
                           "Scene 2 · Subtitle: “old” → “Most crops”",
                           "Scene 2 · Length: 4.0 s → 15.0 s"};
        // When every change equals what the scene already has, nothing is left to propose and the
        // answer becomes plain prose.
        QTest::newRow("only unchanged fields")
            << R"({"reply":"Already so","changes":[{"scene":1,"headline":"Bees"}]})" << prose
            << "Already so" << QStringList{};
        QTest::newRow("no scene of the plan")
            << R"({"reply":"x","changes":[{"scene":3,"headline":"y"}]})" << unreadable
            << "a change names no scene of the plan" << QStringList{};
        // A scene number with a fraction is refused, not rounded to scene 1 or 2.
        QTest::newRow("a fraction of a scene")
            << R"({"reply":"x","changes":[{"scene":1.5,"headline":"y"}]})" << unreadable
            << "a change names no scene of the plan" << QStringList{};
        QTest::newRow("a field of the wrong kind")
            << R"({"reply":"x","changes":[{"scene":1,"headline":7}]})" << unreadable
            << "\"headline\" is not a text" << QStringList{};
        QTest::newRow("no reply") << R"({"changes":[]})" << unreadable << "the answer has no reply"
                                  << QStringList{};
        // The text is 18 bytes long, so byte 19 is the place just past its end, where the parser
        // ran out of input. Unlike plain prose, an answer that starts as JSON and breaks off is
        // not shown as a reply.
        QTest::newRow("cut off") << "{\"reply\":\"x\",\"chan" << unreadable
                                 << "the answer is not JSON (byte 19)" << QStringList{};
    }

    void chatAnswers() {
        QFETCH(QString, content);
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(QStringList, diff);
        Scene bees;
        bees.id = QStringLiteral("bees");
        bees.headline = QStringLiteral("Bees");
        // Runs from 4 to 8 seconds, which is the "4.0 s" the table expects as the old length. The
        // copy also takes over the id of the first scene, so it gets its own afterwards.
        Scene crops = bees.copyWith({.startSeconds = 4,
                                     .endSeconds = 8,
                                     .headline = QStringLiteral("Crops"),
                                     .subtitle = QStringLiteral("old")});
        crops.id = QStringLiteral("crops");
        const ChatAnswer answer = readChatAnswer(content, {bees, crops});
        QCOMPARE(int(answer.kind), kind);
        QCOMPARE(answer.text, text);
        // Compared for every kind, so prose and unreadable answers must come with an empty
        // proposal.
        QCOMPARE(answer.proposal.diffLines(), diff);
    }

    // Sizes a model running wild could produce. The first text nests 200000 lists, where a reader
    // that recursed once per level could run out of stack; it holds no object, so the result is
    // empty.
    void hugeAndDeepAnswersDoNotCrash() {
        QString deep = QString(200000, QLatin1Char('[')) + QString(200000, QLatin1Char(']'));
        QVERIFY(parseScenes(deep).isEmpty());
        QString many = QStringLiteral("[");
        for (int i = 0; i < 20000; ++i)
            many += QStringLiteral(R"({"title": "t%1", "seconds": 1},)").arg(i);
        // Closes the list with an empty object, since the loop leaves a comma that JSON would not
        // allow before the bracket. It counts as one more scene: 20000 + 1.
        many += QStringLiteral("{}]");
        const QList<Scene> scenes = parseScenes(many);
        QCOMPARE(scenes.size(), 20001);
        // The 20000 scenes before the last take one second each.
        QCOMPARE(scenes.last().startSeconds, 20000.0);
        // The single closing brace gets this past the search for an object, so the failure has to
        // come from parsing 100000 unclosed levels.
        QVERIFY_THROWS_EXCEPTION(OllamaException,
                                 readRevision(Scene(), QString(100000, QLatin1Char('{')) + "}"));
    }
};

QTEST_GUILESS_MAIN(TestAgentParsing)
#include "tst_agent_parsing.moc"
