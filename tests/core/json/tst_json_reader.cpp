// The shared reader of outside JSON, and that every outside reader goes through it: a text
// nested far too deep is refused before any value is built, so nothing recursive runs on it.
#include "accounts/account_answers.h"
#include "agent/agent_parsing.h"
#include "agent/ollama_answers.h"
#include "images/pexels_answers.h"
#include "json/json_reader.h"
#include "platform/errors.h"
#include "projects/project_store.h"
#include "updates/update_manifest.h"
#include "voice/eleven_labs_answers.h"

#include <QTest>

#include <functional>

using namespace corvena;

namespace {

// Wraps `inner` in `depth` arrays, so nested(2, "{}") is [[{}]]. An inner object adds a level of
// its own, which makes nested(12700, "{}") 12,701 levels deep.
QByteArray nested(int depth, const QByteArray& inner = {}) {
    return QByteArray(depth, '[') + inner + QByteArray(depth, ']');
}

// An object whose member "x" holds the deep array, as a server might send it.
QByteArray deepMember(int depth) {
    // The object itself counts as a level, so the whole text is depth + 1 levels deep.
    return "{\"x\": " + nested(depth) + "}";
}

} // namespace

// QTest stores the cells of a data column as meta types, so the function type must be declared as
// one to be used with addColumn and QFETCH. The macro has to stand outside every namespace.
Q_DECLARE_METATYPE(std::function<void()>)

class TestJsonReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Byte positions in the messages count from 1. In [" followed by \xff, the bad byte is the
    // third.
    void refusesWhatIsNotPlainJson_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("12,700 deep")
            << nested(12700) << QStringLiteral("the answer is nested deeper than 64 levels");
        // The first depth past the limit; the 64 deep row of readsUpToTheLimit is its accepted
        // neighbour.
        QTest::newRow("65 deep") << nested(65)
                                 << QStringLiteral("the answer is nested deeper than 64 levels");
        // Neither 40 arrays nor 30 objects pass the limit alone, but together they make 70 levels.
        // The text is also broken JSON from its second brace on, yet the depth is what must be
        // told, so depth has to be checked before syntax.
        QTest::newRow("objects") << QByteArray(40, '[') + QByteArray(30, '{')
                                 << QStringLiteral("the answer is nested deeper than 64 levels");
        QTest::newRow("invalid UTF-8")
            << QByteArray("[\"\xff\"]") << QStringLiteral("the answer is not UTF-8 text (byte 3)");
        // \xc0\xaf spells "/" in two bytes where one is enough, which UTF-8 forbids. The fault is
        // placed at the lead byte, just after the quote.
        QTest::newRow("overlong UTF-8") << QByteArray("\"\xc0\xaf\"")
                                        << QStringLiteral("the answer is not UTF-8 text (byte 2)");
        QTest::newRow("surrogate as UTF-8")
            << QByteArray("\"\xed\xa0\x80\"")
            << QStringLiteral("the answer is not UTF-8 text (byte 2)");
        QTest::newRow("not JSON") << QByteArray("<html>")
                                  << QStringLiteral("the answer is not JSON (byte 1)");
        // There is no byte to point at, but the position is still given as 1.
        QTest::newRow("empty") << QByteArray() << QStringLiteral("the answer is not JSON (byte 1)");
        // The grammar allows 1e999, but a double ends near 1.8e308. The message therefore speaks
        // of the value and gives no byte.
        QTest::newRow("number beyond a double")
            << QByteArray("[1e999]")
            << QStringLiteral("the answer holds a number too large to read");
    }
    void refusesWhatIsNotPlainJson() {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        try {
            json::parse(text, QStringLiteral("the answer"));
            QFAIL("accepted");
        } catch (const DecodeError& error) {
            QCOMPARE(error.message(), message);
        }
        // The same text must be refused by both entry points: parse throws with the caller's label
        // in the message, while tryParse takes no label and answers with an empty result.
        QVERIFY(!json::tryParse(text.toStdString()));
    }

    // The string row holds 200 square and 200 curly brackets inside one array. Counting them as
    // nesting would pass 64 at once, though the real depth is 1.
    void readsUpToTheLimit_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("64 deep") << nested(64);
        // Brackets inside strings, escaped quotes among them, are text, not nesting.
        QTest::newRow("brackets in a string")
            << "[\"" + QByteArray(200, '[') + "\\\"" + QByteArray(200, '{') + "\"]";
        QTest::newRow("UTF-8 text") << QByteArray("[\"caf\xc3\xa9 \xf0\x9f\x90\x9d\"]");
    }
    void readsUpToTheLimit() {
        QFETCH(QByteArray, text);
        const Json value = json::parse(text, QStringLiteral("the answer"));
        // Both values are dumped again before comparing, so only the content read has to match,
        // not the spacing of the input.
        QCOMPARE(QByteArray::fromStdString(value.dump()),
                 QByteArray::fromStdString(Json::parse(text.toStdString()).dump()));
        QVERIFY(json::tryParse(text.toStdString()));
    }

    // Each outside reader, given a body nested 12,700 deep where it expects a value, refuses it
    // in its own documented way instead of overflowing the stack.
    void everyOutsideReaderRefusesDeepNesting_data() {
        QTest::addColumn<std::function<void()>>("read");
        // Turns a reader that should throw into a row's check: a DecodeError about depth passes,
        // another DecodeError fails with its own message, and a normal return fails as accepted.
        // Only the message's end is compared, as its start may differ between readers. `read` is
        // captured by value because the check runs after this function has returned.
        const auto throwsDecodeError = [](std::function<void()> read) {
            return std::function<void()>([read] {
                try {
                    read();
                } catch (const DecodeError& error) {
                    if (error.message().endsWith(QStringLiteral("nested deeper than 64 levels")))
                        return;
                    QFAIL(qPrintable(error.message()));
                }
                QFAIL("accepted");
            });
        };
        const QByteArray deep = deepMember(12700);
        QTest::newRow("chat answer") << throwsDecodeError([deep] { chatAnswerContent(deep); });
        QTest::newRow("tags answer")
            << std::function<void()>([deep] { QVERIFY(!tagsAnswerUsable(deep)); });
        QTest::newRow("voice listing") << throwsDecodeError([deep] { readVoiceListing(deep); });
        QTest::newRow("image search") << throwsDecodeError([deep] { readSearchAnswer(deep); });
        QTest::newRow("account answer") << throwsDecodeError([deep] { readAnswer(deep); });
        QTest::newRow("update manifest") << std::function<void()>(
            [deep] { QVERIFY(!readManifest(deep, QStringLiteral("1.0.0"))); });
        // The array follows plain words, as in a model's reply, so the reader must cope with depth
        // after finding the JSON within the text.
        QTest::newRow("plan in a model answer") << std::function<void()>([] {
            QVERIFY(parseScenes(QString::fromLatin1("Plan: " + nested(12700, "{}"))).isEmpty());
        });
        QTest::newRow("revision in a model answer") << std::function<void()>([deep] {
            try {
                readRevision(Scene(), QString::fromLatin1(deep));
                QFAIL("accepted");
            } catch (const OllamaException&) {
            }
        });
        QTest::newRow("preference map") << std::function<void()>(
            [deep] { QVERIFY(json::decodeStringMap(QString::fromLatin1(deep)).isEmpty()); });
        QTest::newRow("stored projects") << std::function<void()>(
            [] { QVERIFY(!ProjectStore::readList(QString::fromLatin1(nested(12700, "{}")))); });
    }
    // A failing QVERIFY or QFAIL inside `read` returns from that lambda only, so nothing that
    // relies on its success may follow the call.
    void everyOutsideReaderRefusesDeepNesting() {
        QFETCH(std::function<void()>, read);
        read();
    }
};

QTEST_GUILESS_MAIN(TestJsonReader)
#include "tst_json_reader.moc"
