// Caption lines and cues broken by the script's rules: CJK between words within 18 a line, never
// before closing punctuation, a particle or a small kana, never inside joined characters;
// right-to-left lines marked as such.
#include "captions/caption_lines.h"
#include "captions/caption_timing.h"

#include <QTest>
#include <QTextBoundaryFinder>

using namespace corvena;

namespace {

// The right-to-left mark that wrap() puts in front of right-to-left lines. It is invisible, so a
// comparison with the plain text fails until it is taken out.
constexpr QChar rlm(0x200F);

// Counts characters as a reader sees them, where size() counts UTF-16 units: a flag is four units
// but one grapheme. The finder starts at 0 and returns -1 past the end, so the loop counts the end
// of each grapheme, and an empty text gives 0.
int graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// Takes its argument by value, so the marks are removed from a copy and the caller's line keeps
// its own.
QString withoutMarks(QString text) {
    return text.remove(rlm);
}

} // namespace

// The tests share no state: each passes a text to wrap(), cueTexts() or sceneCues() and inspects
// the pieces. Most also join the pieces again, because a wrapper that lost or doubled a character
// could still keep to every width.
class TestCaptionLines : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A cue breaks at a sentence's end first, then at a clause's, then between words; Chinese
    // and Japanese between words (ICU's dictionary), never before a particle, an ending or a
    // closing mark.
    void cueBreaks_data() {
        // Each expected string is one cue of one or two lines, with "\n" where the line breaks.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("cues");
        // " trap." would bring the first line from 39 to 45, past 42, so it moves down. The cue
        // then ends there, although the next sentence would still have room to begin.
        QTest::newRow("a sentence's end")
            << QStringLiteral("Oceans absorb most of the extra heat we trap. That is why the water "
                              "keeps warming year after year.")
            << QStringList{"Oceans absorb most of the extra heat we\ntrap.",
                           "That is why the water keeps warming year\nafter year."};
        // The second line stops at 23 characters, where "and each visit" would have fitted: a
        // clause's end is preferred to a full line.
        QTest::newRow("a clause's end")
            << QStringLiteral("Bees visit millions of flowers on every warm day of the summer, and "
                              "each visit carries pollen to the next plant.")
            << QStringList{"Bees visit millions of flowers on every\nwarm day of the summer,",
                           "and each visit carries pollen to the next\nplant."};
        // With no punctuation in reach the lines just fill up: 36 characters, as " covered" would
        // make 44, then 40, as " around" would make 47.
        QTest::newRow("between words")
            << QStringLiteral("Seventy-one percent of the planet is covered by salty water that "
                              "keeps moving around the globe in slow currents.")
            << QStringList{"Seventy-one percent of the planet is\ncovered by salty water that "
                           "keeps moving",
                           "around the globe in slow currents."};
        // The second line runs on past "60,000" to 41 characters; taken for a clause's end, the
        // comma would have closed the cue inside the number.
        QTest::newRow("a number's comma ends no clause")
            << QStringLiteral("In a single summer a strong and healthy colony can raise as many as "
                              "60,000 worker bees that gather nectar.")
            << QStringList{"In a single summer a strong and healthy\ncolony can raise as many as "
                           "60,000 worker",
                           "bees that gather nectar."};
        // The first line ends at 17 characters; an 18th would be 花 alone, cut off from 粉.
        QTest::newRow("Chinese 花粉 whole")
            << QStringLiteral("蜜蜂每天飞过许多田野和山谷的花朵把花粉带到别处。")
            << QStringList{"蜜蜂每天飞过许多田野和山谷的花朵把\n花粉带到别处。"};
        // Two commas are in reach and the cue ends at the later one. Its first line passes the
        // earlier comma and fills all 18 places.
        QTest::newRow("Chinese clause")
            << QStringLiteral("蜜蜂每天飞过许多田野和山谷，把花粉从一朵花带到另一朵花，让我们的"
                              "农作物结出果实。")
            << QStringList{"蜜蜂每天飞过许多田野和山谷，把花粉从\n一朵花带到另一朵花，",
                           "让我们的农作物结出果实。"};
        // 食べていますが、 is eight characters and would bring the first line from 14 to 22; the verb
        // moves down with its endings instead of being cut among them. In the second cue おかげで
        // would bring 15 to 19.
        QTest::newRow("Japanese clause and endings")
            << QStringLiteral("私たちは毎日たくさんの作物を食べていますが、その多くはミツバチが"
                              "花粉を運ぶおかげで実ります。")
            << QStringList{"私たちは毎日たくさんの作物を\n食べていますが、",
                           "その多くはミツバチが花粉を運ぶ\nおかげで実ります。"};
        // The first cue breaks after 15 characters, as ありません。 would make 21. The opening bracket
        // starts the second cue, which fits on one line with 15.
        QTest::newRow("Japanese endings and brackets")
            << QStringLiteral(
                   "ミツバチが運ぶのは花粉だけではありません。「みつ」も大切な宝物なのです。")
            << QStringList{"ミツバチが運ぶのは花粉だけでは\nありません。",
                           "「みつ」も大切な宝物なのです。"};
        // There is room for an 18th character, but it would be 寂 without its しく, so the line stops
        // at 17.
        QTest::newRow("Japanese stems and their kana")
            << QStringLiteral("ミツバチがいなければ、食卓はずっと寂しくなるでしょう。")
            << QStringList{"ミツバチがいなければ、食卓はずっと\n寂しくなるでしょう。"};
    }
    void cueBreaks() {
        QFETCH(QString, text);
        QTEST(CaptionTiming::cueTexts(text), "cues");
    }

    // None of these texts has a blank, so every break has to be found between words.
    void cjkBreaksBetweenWords_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("Japanese") << QStringLiteral(
            "ミツバチは私たちが毎日食べている作物のおよそ三分の一を受粉させています。"
            "ミツバチがいなければ、食卓はずっと寂しくなるでしょう。");
        QTest::newRow("Chinese") << QStringLiteral(
            "蜜蜂为我们每天吃的大约三分之一的农作物授粉。没有蜜蜂，我们的餐桌会变得冷清得多。");
        QTest::newRow("Japanese with closing marks")
            << QStringLiteral("ミツバチが運ぶのは花粉だけではありません。「みつ」も大切な宝物"
                              "なのです。");
    }
    void cjkBreaksBetweenWords() {
        QFETCH(QString, text);
        const QStringList lines = CaptionLines::wrap(text);
        // With a single line there would be no break to examine and the checks below would prove
        // nothing.
        QVERIFY(lines.size() >= 2);
        // Nothing added, nothing lost: no spaces in a language that has none.
        QCOMPARE(lines.join(QString()), text);
        for (const QString& line : lines) {
            // Two limits hold at once: a count of graphemes for wide characters, and the wrapper's
            // own length() against the general width.
            QVERIFY2(graphemeCount(line) <= CaptionLines::wideWidth, qPrintable(line));
            QVERIFY2(CaptionLines::length(line) <= CaptionLines::width, qPrintable(line));
            const QChar first = line.front();
            // None of these may open a line: closing marks, small kana and the long-vowel mark
            // belong to the character before them.
            QVERIFY2(!QStringLiteral("、。，」』）ゃゅょっー").contains(first), qPrintable(line));
            // An opening bracket belongs to what follows it, so it may not be the last character
            // of a line.
            QVERIFY2(!QStringLiteral("「『（").contains(line.back()), qPrintable(line));
        }
        // Full lines, not a word here and there: every line but the last is at least half full.
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            QVERIFY2(graphemeCount(lines[i]) >= CaptionLines::wideWidth / 2, qPrintable(lines[i]));
    }

    void theCharacterBeforeClosingPunctuationGoesWithIt() {
        // The 19th character is "。": the line gives up "作物" so that "作物。" stays together.
        const QString text = QStringLiteral("蜜蜂为我们每天吃的大约三分之一的作物。没有蜜蜂");
        const QStringList lines = CaptionLines::wrap(text);
        // The exact lines are compared because moving 物 alone would also keep "。" off the start of
        // a line, but would split the word.
        QCOMPARE(lines, (QStringList{QStringLiteral("蜜蜂为我们每天吃的大约三分之一的"),
                                     QStringLiteral("作物。没有蜜蜂")}));
    }

    void aRunOfNoBreakCharactersIsCutAtTheLimit() {
        // Found by fuzzing: carrying every ":" back with the one before it shrank each line to a
        // single character, and left a line of one blank.
        const QString text =
            QStringLiteral("File ") + QString(60, QLatin1Char(':')) + QStringLiteral("s gmw/af");
        const QStringList lines = CaptionLines::wrap(text);
        // The text has 73 characters, so two lines of 42 are the least possible; the third allows
        // for a break at the blank after "File".
        QVERIFY2(lines.size() <= 3, qPrintable(lines.join(QStringLiteral(" | "))));
        for (const QString& line : lines) {
            QVERIFY(!line.trimmed().isEmpty());
            QVERIFY(CaptionLines::length(line) <= CaptionLines::width);
        }
        // Blanks are left out on both sides: a break at a blank drops it, while a cut inside the
        // run drops nothing.
        QCOMPARE(QString(lines.join(QString())).remove(QLatin1Char(' ')),
                 QString(text).remove(QLatin1Char(' ')));
    }

    void aParticleStaysWithItsWord_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("particle");
        // The 19th character is the particle: the word it ends goes to the next line with it.
        QTest::newRow("を") << QStringLiteral("あいうえおかきくけこさしすせそた花粉を運ぶ")
                            << QStringLiteral("を");
        // Sixteen kana, then 作物 as characters 17 and 18: a plain cut at 18 would leave は to open
        // the second line.
        QTest::newRow("は after kanji")
            << QStringLiteral("あいうえおかきくけこさしすせそた作物は育つ") << QStringLiteral("は");
    }
    void aParticleStaysWithItsWord() {
        QFETCH(QString, text);
        QFETCH(QString, particle);
        const QStringList lines = CaptionLines::wrap(text);
        // The texts have 21 characters, so there is exactly one break, and it is the one at the
        // particle.
        QCOMPARE(lines.size(), 2);
        for (const QString& line : lines)
            QVERIFY2(!line.startsWith(particle), qPrintable(lines.join(QStringLiteral(" | "))));
        QCOMPARE(lines.join(QString()), text);
    }

    void aSmallKanaStaysWithItsSyllable() {
        // じ is the 18th character and ゃ the 19th, so a cut at the limit would fall between them.
        const QString text = QStringLiteral("あいうえおかきくけこさしすせそたちじゃない");
        const QStringList lines = CaptionLines::wrap(text);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(!lines[1].startsWith(QStringLiteral("ゃ")), qPrintable(lines[1]));
        QCOMPARE(lines.join(QString()), text);
    }

    void joinedCharactersStayTogether_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("together");
        // 38 letters and a blank put the text under test at character 40, where it begins on the
        // first line but runs over its end.
        const QString filler = QString(38, QLatin1Char('x')) + QLatin1Char(' ');
        // "10" alone would still fit, ending at 41, but the whole needs 44: it has to move down in
        // one piece.
        QTest::newRow("a no-break space")
            << filler + QStringLiteral("10\u00A0km away") << QStringLiteral("10\u00A0km");
        QTest::newRow("a word joiner")
            << filler + QStringLiteral("ab\u2060cd ef") << QStringLiteral("ab\u2060cd");
        // Three surrogate pairs and two joiners are eight units from unit 40 on, so a cut at 42
        // units would land inside the family.
        QTest::newRow("a joined emoji") << filler + QStringLiteral("👩\u200D👩\u200D👧 family")
                                        << QStringLiteral("👩\u200D👩\u200D👧");
        // There is no blank to fall back on here, and a cut at 42 units would split the flag's
        // first surrogate pair.
        QTest::newRow("a flag") << QString(41, QLatin1Char('x')) + QStringLiteral("🇯🇵")
                                << QStringLiteral("🇯🇵");
    }
    void joinedCharactersStayTogether() {
        QFETCH(QString, text);
        QFETCH(QString, together);
        const QStringList lines = CaptionLines::wrap(text);
        QVERIFY(lines.size() >= 2);
        // A sequence split over two lines is contained in neither, so finding it whole in one line
        // is the proof.
        bool found = false;
        for (const QString& line : lines)
            found = found || line.contains(together);
        QVERIFY2(found, qPrintable(lines.join(QStringLiteral(" | "))));
    }

    void latinLinesHold42() {
        const QString text =
            QStringLiteral("Bees pollinate about a third of the food crops we eat every day, and "
                           "without them our tables would be far poorer.");
        const QStringList lines = CaptionLines::wrap(text);
        for (const QString& line : lines)
            QVERIFY(line.size() <= CaptionLines::width);
        // Joining with one blank restores the text, so each break replaced exactly one. The first
        // line has 40 characters; " crops" would make 46.
        QCOMPARE(lines.join(QLatin1Char(' ')), text);
        QCOMPARE(lines.first(), QStringLiteral("Bees pollinate about a third of the food"));
    }

    void rightToLeftLinesAreMarkedAndKeepTheirOrder() {
        // The text opens with a Latin word on purpose: without a mark, a line's direction is
        // commonly taken from its first strong letter, and this line would be laid out left to
        // right.
        const QString text = QStringLiteral(
            "AI يغير الطريقة التي نزرع بها ونحصد ونأكل، والنحل يلقح ثلث غذائنا كل يوم");
        const QStringList lines = CaptionLines::wrap(text);
        QCOMPARE(lines.size(), 2);
        for (const QString& line : lines) {
            QVERIFY(line.startsWith(rlm)); // laid out right to left, even the one starting "AI"
            QVERIFY(CaptionLines::length(line) <= CaptionLines::width);
        }
        // The first line holds the text's start: the order is the reading order.
        QVERIFY(withoutMarks(lines[0]).startsWith(QStringLiteral("AI ")));
        QCOMPARE(withoutMarks(lines.join(QLatin1Char(' '))), text);
        // Left-to-right lines get no mark.
        QVERIFY(!CaptionLines::wrap(QStringLiteral("Bees matter")).first().startsWith(rlm));
    }

    // The Japanese narration of cjkBreaksBetweenWords(), this time through sceneCues(), so that
    // the line limit is also checked on the cues made for a scene.
    void cuesOfAJapaneseNarration() {
        NarrationSpan span{QStringLiteral("ミツバチは私たちが毎日食べている作物のおよそ三分の一を"
                                          "受粉させています。ミツバチがいなければ、食卓はずっと"
                                          "寂しくなるでしょう。"),
                           0, 6, 8};
        const QList<CaptionCue> cues = CaptionTiming::sceneCues(span);
        QVERIFY(cues.size() >= 2);
        for (const CaptionCue& cue : cues) {
            // A cue's text holds its lines joined by "\n"; the limit applies to each line, not to
            // the cue.
            for (const QString& line : cue.text.split(QLatin1Char('\n')))
                QVERIFY2(graphemeCount(line) <= CaptionLines::wideWidth, qPrintable(line));
        }
    }
};

// Widths here are counts of characters, not measurements of a font, so the test runs without a GUI
// application.
QTEST_GUILESS_MAIN(TestCaptionLines)
#include "tst_caption_lines.moc"
