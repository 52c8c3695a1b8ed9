// Which installed system voice speaks a text's language, read from espeak-ng's own voice list.
#include "support/wait_for.h"
#include "tools/system_command_runner.h"
#include "voice/system_voice_source.h"
#include "voice/voice_catalogue.h"

#include <QTest>

using namespace corvena;

namespace {

// Lines as espeak-ng 1.51 prints them, the header and a malformed line included.
const QString listing = QStringLiteral(
    "Pty Language       Age/Gender VoiceName          File                 Other Languages\n"
    " 5  ar              --/M      Arabic             sem/ar               \n"
    " 5  cmn             --/M      Chinese_(Mandarin,_latin_as_English) sit/cmn              "
    "(zh-cmn 5)(zh 5)\n"
    " 5  de              --/M      German             gmw/de               \n"
    " 2  en-gb           --/M      English_(Great_Britain) gmw/en               (en 2)\n"
    " 2  en-us           --/M      English_(America)  gmw/en-US            (en 3)\n"
    " 5  ja              --/M      Japanese           jpx/ja               \n"
    " 2  ru-lv           --/M      Russian_(Latvia)   zle/ru-LV            \n"
    " 5  ru              --/M      Russian            zle/ru               \n"
    " 5  yue             --/M      Chinese_(Cantonese) sit/yue              (zh-yue 5)(zh 8)\n"
    "garbage line\n");

} // namespace

// Apart from the last test, these parse the fixed listing above, so their results do not depend on
// the voices installed on the machine. Choosing works in layers: voiceFor finds a voice for a
// language, languageOf finds the language of a voice, choose weighs the two, and describe words
// the outcome.
class TestVoiceCatalogue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsTheListing() {
        const VoiceCatalogue voices = VoiceCatalogue::fromEspeakListing(listing);
        // Of the 11 lines, the header and the garbage line are skipped without an error, which
        // leaves 9 voices.
        QCOMPARE(voices.voices().size(), 9);
        // Voices keep the order of the listing, so index 1 is the cmn line.
        const VoiceCatalogue::Voice& mandarin = voices.voices()[1];
        // The listing writes underscores where the name has spaces.
        QCOMPARE(mandarin.name, QStringLiteral("Chinese (Mandarin, latin as English)"));
        QCOMPARE(mandarin.language, QStringLiteral("cmn"));
        // The trailing (zh-cmn 5)(zh 5) becomes two pairs of tag and priority.
        QCOMPARE(mandarin.others.size(), 2);
        QCOMPARE(mandarin.others[1], std::make_pair(QStringLiteral("zh"), 5));
        // Each language appears once, at the place of its first voice. Regions are cut off, so
        // en-gb and en-us give one en, and cmn and yue are both counted as zh.
        QCOMPARE(voices.languages(), (QStringList{"ar", "zh", "de", "en", "ja", "ru"}));
    }

    void theBestVoiceForALanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("voice");
        QTest::newRow("exact tag") << "ja"
                                   << "Japanese";
        // The ru-lv voice comes earlier and has the lower number, 2 against 5, but the exact tag
        // ru wins.
        QTest::newRow("exact tag before a lower priority number") << "ru"
                                                                  << "Russian";
        // No voice has the bare tag en. The British one lists it with 2 and the American one with
        // 3, and the lower number wins.
        QTest::newRow("listed as another language") << "en"
                                                    << "English (Great Britain)";
        // Both voices list zh as another language, Mandarin with 5 and Cantonese with 8.
        QTest::newRow("Mandarin before Cantonese") << "zh"
                                                   << "Chinese (Mandarin, latin as English)";
        // No entry carries zh-TW, so the search goes on with zh and ends at the same voice.
        QTest::newRow("a region's tag") << "zh-TW"
                                        << "Chinese (Mandarin, latin as English)";
        QTest::newRow("none") << "ko"
                              << "";
    }
    void theBestVoiceForALanguage() {
        QFETCH(QString, language);
        QFETCH(QString, voice);
        const auto found = VoiceCatalogue::fromEspeakListing(listing).voiceFor(language);
        // A language without a voice gives no result, which the table writes as an empty name.
        QCOMPARE(found ? found->name : QString(), voice);
    }

    void theLanguageOfAVoice() {
        const VoiceCatalogue voices = VoiceCatalogue::fromEspeakListing(listing);
        // Names match without regard to case, and the tag en-us is shortened to en.
        QCOMPARE(voices.languageOf(QStringLiteral("english (america)")), QStringLiteral("en"));
        QCOMPARE(voices.languageOf(QStringLiteral("de")), QStringLiteral("de")); // by its tag
        QCOMPARE(voices.languageOf(QString()), QStringLiteral("en")); // espeak-ng's default
        // An unknown name gives an empty language instead of falling back to the default English.
        QCOMPARE(voices.languageOf(QStringLiteral("Samantha")), QString());
    }

    void choices_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("voice");
        using Kind = VoiceCatalogue::Choice::Kind;
        QTest::newRow("the chosen voice's own language")
            << "English (America)"
            << "en" << int(Kind::chosen) << "English (America)";
        QTest::newRow("a language not told keeps the chosen voice")
            << "English (America)"
            << "" << int(Kind::chosen) << "English (America)";
        QTest::newRow("another language: its voice")
            << "English (America)"
            << "ja" << int(Kind::substituted) << "Japanese";
        // With no voice chosen, the default counts as English, so German text still needs a
        // substitute.
        QTest::newRow("the default voice and German") << ""
                                                      << "de" << int(Kind::substituted) << "German";
        // Samantha is not in the listing, so even English text gets another voice: the one
        // voiceFor finds for en.
        QTest::newRow("a voice not installed")
            << "Samantha"
            << "en" << int(Kind::substituted) << "English (Great Britain)";
        // When nothing fits, the choice still carries the chosen voice, so the caller has one to
        // speak with.
        QTest::newRow("no voice for the language")
            << "English (America)"
            << "ko" << int(Kind::missing) << "English (America)";
    }
    void choices() {
        QFETCH(QString, chosen);
        QFETCH(QString, language);
        QFETCH(int, kind);
        QFETCH(QString, voice);
        const VoiceCatalogue::Choice choice =
            VoiceCatalogue::fromEspeakListing(listing).choose(chosen, language);
        QCOMPARE(int(choice.kind), kind);
        QCOMPARE(choice.voice, voice);
        // The language comes back as it was asked for, also when it is empty.
        QCOMPARE(choice.language, language);
    }

    void describesAChoice() {
        const VoiceCatalogue voices = VoiceCatalogue::fromEspeakListing(listing);
        const QString english = QStringLiteral("English (America)");
        // The chosen name is passed along because the choice itself holds only the substitute, and
        // the message names both.
        QCOMPARE(voices.describe(voices.choose(english, QStringLiteral("ja")), english),
                 QStringLiteral("Japanese scenes are narrated by the voice \"Japanese\": the "
                                "chosen voice, English (America), speaks English"));
        QCOMPARE(voices.describe(voices.choose(english, QStringLiteral("ko")), english),
                 QStringLiteral("No installed voice speaks Korean (espeak-ng's voices come with "
                                "the espeak-ng-data package); the chosen voice reads the Korean "
                                "scenes"));
        // An empty description means there is nothing to tell: the chosen voice speaks the
        // language.
        QCOMPARE(voices.describe(voices.choose(english, QStringLiteral("en")), english), QString());
    }

    void theInstalledListing() {
        // The real espeak-ng: the languages the end-to-end narration tests rely on are there.
        SystemCommandRunner runner;
        SystemVoiceSource source(PlatformProfile::host());
        const VoiceCatalogue voices = test::waitFor(source.catalogue(runner));
        // The language code doubles as the failure message, so a failing run names the language
        // that has no voice.
        for (const char* language : {"ja", "ar", "de", "hi", "en"})
            QVERIFY2(voices.voiceFor(QString::fromLatin1(language)), language);
        // The narration tests ask for this voice by this exact name, so the installed list must
        // have it.
        QCOMPARE(voices.languageOf(QStringLiteral("English (America)")), QStringLiteral("en"));
    }
};

QTEST_GUILESS_MAIN(TestVoiceCatalogue)
#include "tst_voice_catalogue.moc"
