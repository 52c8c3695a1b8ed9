// A text's language told from the text alone, and the plan's language in the agent's prompts.
#include "agent/plan_language.h"
#include "language/text_language.h"

#include <QTest>

using namespace corvena;

class TestTextLanguage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows expect a bare language code, or "" where the text does not tell. Several pairs
    // share a script, so the script alone cannot settle them.
    void detect_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("language");
        // Kana is what marks the text as Japanese, since the kanji in it are Han characters that
        // Chinese uses too.
        QTest::newRow("Japanese: kanji and kana")
            << QStringLiteral("ミツバチは私たちの食べ物の三分の一を受粉させます") << "ja";
        // The text opens with Latin letters, so the first letter must not decide the language.
        QTest::newRow("Japanese with a Latin word") << QStringLiteral("AIの未来を考える") << "ja";
        QTest::newRow("Chinese: Han only")
            << QStringLiteral("蜜蜂为我们三分之一的食物授粉") << "zh";
        QTest::newRow("Korean") << QStringLiteral("꿀벌은 우리 음식의 3분의 1을 수분합니다")
                                << "ko";
        QTest::newRow("Arabic") << QStringLiteral("النحل يلقح ثلث غذائنا") << "ar";
        // The digits and the percent sign belong to no language and must be passed over.
        QTest::newRow("Arabic, starting with a number")
            << QStringLiteral("42% من المحاصيل تحتاج النحل") << "ar";
        // Persian is written in the Arabic script, but this text has letters that Arabic does not
        // use, such as گ. The Urdu row below likewise has ے and ں.
        QTest::newRow("Persian") << QStringLiteral("زنبورها یک سوم غذای ما را گرده افشانی می کنند")
                                 << "fa";
        QTest::newRow("Urdu") << QStringLiteral("شہد کی مکھیاں ہمارے کھانے کے لیے ضروری ہیں")
                              << "ur";
        QTest::newRow("Hebrew") << QStringLiteral("דבורים מאביקות שליש מהמזון שלנו") << "he";
        QTest::newRow("Russian") << QStringLiteral("Пчёлы опыляют треть нашей еды") << "ru";
        // Shares Cyrillic with the Russian row; ї and і appear here and not in Russian, while the
        // Russian text has ё and ы.
        QTest::newRow("Ukrainian") << QStringLiteral("Бджоли запилюють третину нашої їжі") << "uk";
        QTest::newRow("Greek") << QStringLiteral("Οι μέλισσες επικονιάζουν το ένα τρίτο") << "el";
        QTest::newRow("Hindi") << QStringLiteral("मधुमक्खियाँ हमारे भोजन का एक तिहाई परागित करती हैं")
                               << "hi";
        QTest::newRow("Thai") << QStringLiteral("ผึ้งผสมเกสรหนึ่งในสามของอาหารเรา") << "th";
        QTest::newRow("English") << QStringLiteral("Why bees matter to our food") << "en";
        QTest::newRow("German") << QStringLiteral("Warum Bienen für unser Essen wichtig sind")
                                << "de";
        // Has none of the small common words of the row above, such as "für" and "sind", so ü, ö
        // and ß have to carry the answer.
        QTest::newRow("German by its letters") << QStringLiteral("Bienen schützen Größe") << "de";
        QTest::newRow("French") << QStringLiteral("Pourquoi les abeilles sont essentielles")
                                << "fr";
        QTest::newRow("Spanish") << QStringLiteral("Por qué las abejas son importantes") << "es";
        QTest::newRow("Polish") << QStringLiteral("Dlaczego pszczoły są ważne") << "pl";
        // Without letters there is nothing to tell a language by, and the answer is empty rather
        // than a default such as "en".
        QTest::newRow("no letters") << QStringLiteral("42% 🐝") << "";
        QTest::newRow("empty") << QString() << "";
        QTest::newRow("a Latin word of no known language") << QStringLiteral("Xyzzy") << "";
    }
    // Called without candidates here; latinLanguagesAreToldOnlyAmongTheCandidates covers the list.
    void detect() {
        QFETCH(QString, text);
        QFETCH(QString, language);
        QCOMPARE(TextLanguage::detect(text), language);
    }

    // The same German text is tried against two lists, so only the candidates can change the
    // answer. They may carry a region, as "en-us" does.
    void latinLanguagesAreToldOnlyAmongTheCandidates() {
        const QString german = QStringLiteral("Warum Bienen für unser Essen wichtig sind");
        // Without a German voice the text is not told as German; it may be told as nothing.
        QCOMPARE(TextLanguage::detect(german, {QStringLiteral("en-us"), QStringLiteral("fr")}),
                 QString());
        QCOMPARE(TextLanguage::detect(german, {QStringLiteral("en-gb"), QStringLiteral("de")}),
                 QStringLiteral("de"));
        // Scripts of one language are told whatever the candidates.
        QCOMPARE(TextLanguage::detect(QStringLiteral("النحل"), {QStringLiteral("en")}),
                 QStringLiteral("ar"));
    }

    // The mixed rows rule out deciding by the first letter. "AI يغير العالم" starts in Latin but
    // has 10 Arabic letters against 2, and is right to left; the line about نحل has 3 against 15,
    // and is not.
    void rightToLeft_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("rightToLeft");
        QTest::newRow("Arabic") << QStringLiteral("النحل يلقح") << true;
        QTest::newRow("Arabic after a Latin word") << QStringLiteral("AI يغير العالم") << true;
        QTest::newRow("Hebrew") << QStringLiteral("דבורים") << true;
        QTest::newRow("English") << QStringLiteral("Bees matter") << false;
        QTest::newRow("a Latin line with one Arabic word")
            << QStringLiteral("The word نحل means bee") << false;
        // A text without letters counts as left to right.
        QTest::newRow("digits only") << QStringLiteral("42%") << false;
    }
    void rightToLeft() {
        QFETCH(QString, text);
        QFETCH(bool, rightToLeft);
        QCOMPARE(TextLanguage::isRightToLeft(text), rightToLeft);
    }

    // An unknown code comes back as its own name, so a caller still has something to show. A
    // primary tag is what stands before the first "-" or "_", except that "cmn" and "yue" also
    // become "zh": cutting "cmn-latn-pinyin" alone would give "cmn".
    void namesAndTags() {
        QCOMPARE(TextLanguage::name(QStringLiteral("ja")), QStringLiteral("Japanese"));
        QCOMPARE(TextLanguage::name(QStringLiteral("de")), QStringLiteral("German"));
        QCOMPARE(TextLanguage::name(QStringLiteral("qqq")), QStringLiteral("qqq"));
        QCOMPARE(TextLanguage::primary(QStringLiteral("en-GB-x-rp")), QStringLiteral("en"));
        QCOMPARE(TextLanguage::primary(QStringLiteral("pt_BR")), QStringLiteral("pt"));
        QCOMPARE(TextLanguage::primary(QStringLiteral("cmn-latn-pinyin")), QStringLiteral("zh"));
        QCOMPARE(TextLanguage::primary(QStringLiteral("yue")), QStringLiteral("zh"));
    }

    void sentencesJoinAsTheirScriptDoes() {
        QCOMPARE(TextLanguage::joinSentences({"Bees matter", "They feed us"}),
                 QStringLiteral("Bees matter. They feed us"));
        QCOMPARE(TextLanguage::joinSentences({"ミツバチを守ろう", "花を植えよう"}),
                 QStringLiteral("ミツバチを守ろう。花を植えよう"));
        QCOMPARE(TextLanguage::joinSentences({"النحل", "غذاؤنا"}), QStringLiteral("النحل. غذاؤنا"));
        QCOMPARE(TextLanguage::joinSentences({"Only one"}), QStringLiteral("Only one"));
        // A sentence that ends itself gets no second stop.
        QCOMPARE(TextLanguage::joinSentences({"守ろう。", "植えよう"}),
                 QStringLiteral("守ろう。植えよう"));
        QCOMPARE(TextLanguage::joinSentences({"Why?", "Bees"}), QStringLiteral("Why? Bees"));
        // Hindi and Bengali end a sentence with the danda.
        QCOMPARE(TextLanguage::joinSentences({"मधुमक्खियाँ ज़रूरी हैं", "वे हमें खिलाती हैं"}),
                 QStringLiteral("मधुमक्खियाँ ज़रूरी हैं। वे हमें खिलाती हैं"));
        QCOMPARE(TextLanguage::joinSentences({"মৌমাছি জরুরি।", "ফুল"}),
                 QStringLiteral("মৌমাছি জরুরি। ফুল"));
    }

    // A stated language wins over the brief's own: the brief "Why bees matter" is English, but
    // "pt-BR" makes the plan "pt". It may be a code or an English name in any of the forms shown,
    // and is reduced to the primary code. With nothing stated, the brief's text decides, and "42"
    // leaves the language empty.
    void thePlanLanguage_data() {
        QTest::addColumn<QString>("brief");
        QTest::addColumn<QString>("stated");
        QTest::addColumn<QString>("language");
        QTest::newRow("the brief's") << QStringLiteral("ミツバチが大切な理由") << QString() << "ja";
        QTest::newRow("a stated code") << QStringLiteral("Why bees matter") << "pt-BR"
                                       << "pt";
        QTest::newRow("a stated name") << QStringLiteral("Why bees matter") << "japanese"
                                       << "ja";
        QTest::newRow("not told") << QStringLiteral("42") << QString() << "";
    }
    void thePlanLanguage() {
        QFETCH(QString, brief);
        QFETCH(QString, stated);
        QFETCH(QString, language);
        QCOMPARE(PlanLanguage::of(brief, stated), language);
    }

    // The prompt spells out "Japanese" rather than the code "ja". With no language known, the
    // instruction still has to work, so it points the model at the language of the brief.
    void thePlanInstructionNamesTheLanguage() {
        QCOMPARE(PlanLanguage::planInstruction(QStringLiteral("ja")),
                 QStringLiteral("Write every title, headline, subtitle and data label in Japanese; "
                                "keep each \"image\" phrase in English."));
        QVERIFY(PlanLanguage::planInstruction(QString()).contains(
            QStringLiteral(" in the language of the brief;")));
    }
};

QTEST_GUILESS_MAIN(TestTextLanguage)
#include "tst_text_language.moc"
