// Scenes in Japanese, Arabic, German and Hindi narrated with the real espeak-ng while an English
// voice is chosen: each in a voice of its own language, as long as that voice takes for it.
#include "platform/errors.h"
#include "support/fake_command_runner.h"
#include "support/isolated_stores.h"
#include "support/wait_for.h"
#include "tools/system_command_runner.h"
#include "voice/kana_reading.h"
#include "voice/voice_settings.h"

#include <QTest>

using namespace corvena;

// Tests that use m_runner start the real programs, so espeak-ng and, for the kanji, kakasi must be
// installed. Tests with a FakeCommandRunner script the program answers themselves, which lets them
// leave out a voice or a tool.
class TestLanguageNarration : public QObject {
    Q_OBJECT

private:
    // Built anew by init and dropped by cleanup, so no preference or key carries over from one
    // test to the next. The VoiceSettings objects are locals of the tests and are gone before
    // cleanup runs.
    std::unique_ptr<test::IsolatedStores> m_stores;
    SystemCommandRunner m_runner;

    // Narration gets a path without an extension and adds its own, while KanaReading is given the
    // full file name.
    QString base(const QString& name) const {
        return m_stores->env.root() + QLatin1Char('/') + name;
    }

private Q_SLOTS:
    // QTest calls init and cleanup around each data row too, so the four languages do not share
    // stores.
    void init() { m_stores = std::make_unique<test::IsolatedStores>(); }
    void cleanup() { m_stores.reset(); }

    void eachSceneInAVoiceOfItsLanguage_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("voice");
        // Written in kana without kanji, so this row does not depend on a reading by kakasi.
        QTest::newRow("Japanese") << QStringLiteral("ミツバチは わたしたちの たべものを まもります")
                                  << "Japanese";
        QTest::newRow("Arabic") << QStringLiteral("النحل يلقح ثلث غذائنا") << "Arabic";
        // German shares the Latin script with the chosen English voice, so the script alone cannot
        // tell the two apart.
        QTest::newRow("German") << QStringLiteral("Warum Bienen für unser Essen wichtig sind")
                                << "German";
        QTest::newRow("Hindi") << QStringLiteral("मधुमक्खियाँ हमारे भोजन का एक तिहाई परागित करती हैं")
                               << "Hindi";
    }
    void eachSceneInAVoiceOfItsLanguage() {
        QFETCH(QString, text);
        QFETCH(QString, voice);
        VoiceSettings settings(m_stores->preferences, m_stores->secrets, m_runner);
        // Keeps each choice with its message, so the test can check that the observer was called
        // exactly once and with matching contents.
        QList<std::pair<VoiceCatalogue::Choice, QString>> told;
        settings.setVoiceChoiceObserver(
            [&](const VoiceCatalogue::Choice& choice, const QString& message) {
                told.append({choice, message});
            });
        const QString english = QStringLiteral("English (America)");
        // The English voice is asked for on purpose: the settings have to notice the text's
        // language and replace it.
        const auto clip = test::waitFor(settings.synthesize(text, base("scene"), english));
        QVERIFY(clip);
        QCOMPARE(clip->voice, voice);
        QCOMPARE(told.size(), 1);
        // The kinds are compared as int so that a failure prints their numbers.
        QCOMPARE(int(told[0].first.kind), int(VoiceCatalogue::Choice::Kind::substituted));
        QCOMPARE(told[0].first.voice, voice);
        // The message begins with the name of the language, which is left out of the comparison.
        QVERIFY2(told[0].second.endsWith(
                     QStringLiteral(" scenes are narrated by the voice \"%1\": the chosen voice, "
                                    "English (America), speaks English")
                         .arg(voice)),
                 qPrintable(told[0].second));

        // What the text needs: the same text spoken with the matching voice directly.
        const auto reference = test::waitFor(
            settings.systemSource().synthesize(m_runner, text, base("reference"), voice, {}));
        // The lower limit keeps the comparison below meaningful: against an almost empty reference
        // a matching length would prove little.
        QVERIFY(reference && reference->seconds > 0.5);
        // The clip may last from half to twice the reference, so a reference of 4 s allows 2 s to
        // 8 s.
        QVERIFY2(
            clip->seconds <= 2 * reference->seconds && clip->seconds >= reference->seconds / 2,
            qPrintable(
                QStringLiteral("%1 s against %2 s").arg(clip->seconds).arg(reference->seconds)));
    }

    void kanjiAreReadNotSpelled() {
        // espeak-ng's Japanese voice names every kanji ("Chinese letter"); read as kana by
        // kakasi, the line takes a fraction of that.
        const QString text = QStringLiteral("小さな羽音が、私たちの食べ物の三分の一を運んでいます");
        SystemCommandRunner runner;
        const QString reading = test::waitFor(KanaReading::read(runner, text, base("reading.txt")));
        // No kanji may be left in the reading, or the voice would still name them one by one.
        QVERIFY(!KanaReading::needsReading(reading));
        QVERIFY(reading.startsWith(QStringLiteral("ちいさなはねおとが")));
        // Nothing may remain at the path handed to read; the test without kakasi checks the same
        // after a failure.
        QVERIFY(!QFile::exists(base("reading.txt")));

        VoiceSettings settings(m_stores->preferences, m_stores->secrets, m_runner);
        // Through the settings the text is turned into kana first. The second clip goes straight
        // to the system source, which gets the raw kanji.
        const auto clip = test::waitFor(
            settings.synthesize(text, base("kanji"), QStringLiteral("English (America)")));
        const auto spelled = test::waitFor(settings.systemSource().synthesize(
            m_runner, text, base("spelled"), QStringLiteral("Japanese"), {}));
        QVERIFY(clip && spelled);
        QCOMPARE(clip->voice, QStringLiteral("Japanese"));
        // Both clips use the Japanese voice, so the difference in length comes from the text it
        // was given. If spelling takes 10 s, the read version must stay under 6 s.
        QVERIFY2(clip->seconds < 0.6 * spelled->seconds,
                 qPrintable(QStringLiteral("%1 s read, %2 s spelled")
                                .arg(clip->seconds)
                                .arg(spelled->seconds)));
    }

    void withoutKakasiTheTextIsSpokenAsItIs() {
        test::FakeCommandRunner runner;
        // Only kakasi fails, in the way a program that cannot be started does; other commands
        // succeed with empty output.
        runner.answer = [](const test::FakeCommandRunner::Call& call) -> CommandResult {
            if (call.program == QLatin1String("kakasi"))
                throw ProcessError(QStringLiteral("cannot start kakasi"));
            return {};
        };
        const QString text = QStringLiteral("東京");
        // The failure to start does not reach the caller: read hands back the text unchanged, so
        // narration can go on.
        QCOMPARE(test::waitFor(KanaReading::read(runner, text, base("gone.txt"))), text);
        QVERIFY(!QFile::exists(base("gone.txt")));

        // The voice settings say what is missing.
        const auto speak = runner.answer;
        // The earlier answer is captured as a copy because runner.answer is replaced here; calling
        // runner.answer from inside would call this same function again without end. Handing over
        // to the copy keeps kakasi failing.
        runner.answer = [speak](const test::FakeCommandRunner::Call& call) -> CommandResult {
            if (call.arguments == QStringList{QStringLiteral("--voices")})
                return {0,
                        QStringLiteral("Pty Language Age/Gender VoiceName File\n"
                                       " 5  ja     --/M  Japanese           jpx/ja\n"),
                        {}};
            // The argument after -w names the output file. The fake writes 100 bytes there so that
            // the caller finds a file; they are no real wave data, so the test does not check the
            // clip's length.
            const qsizetype out = call.arguments.indexOf(QStringLiteral("-w"));
            if (out >= 0) {
                QFile wav(call.arguments[out + 1]);
                if (wav.open(QIODevice::WriteOnly))
                    wav.write(QByteArray(100, 'w'));
            }
            return speak(call);
        };
        VoiceSettings settings(m_stores->preferences, m_stores->secrets, runner);
        QStringList told;
        settings.setVoiceChoiceObserver(
            [&](const VoiceCatalogue::Choice&, const QString& line) { told << line; });
        // The Japanese voice is already the chosen one, so no message about a substituted voice
        // can mix with the one about kakasi.
        QVERIFY(test::waitFor(settings.synthesize(QStringLiteral("東京へ いきます"), base("tokyo"),
                                                  QStringLiteral("Japanese"))));
        QCOMPARE(told, (QStringList{QStringLiteral("Japanese kanji are spelled out, not read: "
                                                   "install kakasi so the Japanese voice can read "
                                                   "them")}));
    }

    void aLanguageWithoutAVoiceNamesWhatIsMissing() {
        test::FakeCommandRunner runner;
        runner.answer = [](const test::FakeCommandRunner::Call& call) {
            // The list holds a single English voice, so a search for a Korean one must come back
            // empty.
            if (call.arguments == QStringList{QStringLiteral("--voices")})
                return CommandResult{
                    0,
                    QStringLiteral("Pty Language Age/Gender VoiceName File\n"
                                   " 2  en-us  --/M  English_(America)  gmw/en-US\n"),
                    {}};
            const qsizetype out = call.arguments.indexOf(QStringLiteral("-w"));
            if (out >= 0) {
                QFile wav(call.arguments[out + 1]);
                if (wav.open(QIODevice::WriteOnly))
                    wav.write(QByteArray(100, 'w'));
            }
            return CommandResult{};
        };
        VoiceSettings settings(m_stores->preferences, m_stores->secrets, runner);
        QStringList told;
        settings.setVoiceChoiceObserver(
            [&](const VoiceCatalogue::Choice& choice, const QString& line) {
                // On a mismatch QCOMPARE returns from this lambda only, not from the test. The
                // line is then not added to told, and the comparison of told at the end fails as
                // well.
                QCOMPARE(int(choice.kind), int(VoiceCatalogue::Choice::Kind::missing));
                told << line;
            });
        const auto clip =
            test::waitFor(settings.synthesize(QStringLiteral("꿀벌은 우리 음식을 지킵니다"),
                                              base("ko"), QStringLiteral("English (America)")));
        // A missing voice is reported but is no error, so a clip is still made.
        QVERIFY(clip);
        QCOMPARE(clip->voice, QStringLiteral("English (America)")); // the chosen voice reads it
        QCOMPARE(told, (QStringList{QStringLiteral(
                           "No installed voice speaks Korean (espeak-ng's voices come with the "
                           "espeak-ng-data package); the chosen voice reads the Korean scenes")}));
    }

    void theVoiceListIsAskedOnceAndServesEveryScene() {
        test::FakeCommandRunner runner;
        runner.answer = [](const test::FakeCommandRunner::Call& call) {
            if (call.arguments == QStringList{QStringLiteral("--voices")})
                return CommandResult{
                    0,
                    QStringLiteral("Pty Language Age/Gender VoiceName File\n"
                                   " 2  en-us  --/M  English_(America)  gmw/en-US\n"
                                   " 5  ja     --/M  Japanese           jpx/ja\n"),
                    {}};
            const qsizetype out = call.arguments.indexOf(QStringLiteral("-w"));
            if (out >= 0) {
                QFile wav(call.arguments[out + 1]);
                if (wav.open(QIODevice::WriteOnly))
                    wav.write(QByteArray(100, 'w'));
            }
            return CommandResult{};
        };
        VoiceSettings settings(m_stores->preferences, m_stores->secrets, runner);
        // All four scenes go through one settings object and each needs a substitute for the
        // English voice. Without a kept list, that would mean four listings.
        for (int i = 0; i < 4; ++i) {
            const auto clip = test::waitFor(
                settings.synthesize(QStringLiteral("はなと ミツバチ"), base(QString::number(i)),
                                    QStringLiteral("English (America)")));
            QVERIFY(clip);
            QCOMPARE(clip->voice, QStringLiteral("Japanese"));
        }
        // The fake records its runs, and a run whose only argument is --voices is a listing.
        // Expecting exactly 1 also rules out that the list was not asked for at all.
        qsizetype listings = 0;
        for (const auto& run : runner.runs)
            listings += run.arguments == QStringList{QStringLiteral("--voices")} ? 1 : 0;
        QCOMPARE(listings, 1);
    }

    void theChosenVoiceWinsForItsOwnLanguage() {
        VoiceSettings settings(m_stores->preferences, m_stores->secrets, m_runner);
        int told = 0;
        // Counts calls only, since no message at all is expected.
        settings.setVoiceChoiceObserver(
            [&](const VoiceCatalogue::Choice&, const QString&) { ++told; });
        // Not the American voice used elsewhere: the choice must hold against other installed
        // English voices too.
        const QString scottish = QStringLiteral("English (Scotland)");
        const auto english = test::waitFor(settings.synthesize(
            QStringLiteral("Why bees matter to our food"), base("en"), scottish));
        QVERIFY(english);
        QCOMPARE(english->voice, scottish);
        // Numbers and emoji tell no language: the chosen voice reads them.
        const auto unknown =
            test::waitFor(settings.synthesize(QStringLiteral("42% 🐝"), base("n"), scottish));
        QVERIFY(unknown);
        QCOMPARE(unknown->voice, scottish);
        // Neither a matching language nor an unknown one is a substitution, so the observer stays
        // silent.
        QCOMPARE(told, 0);
    }
};

QTEST_GUILESS_MAIN(TestLanguageNarration)
#include "tst_language_narration.moc"
