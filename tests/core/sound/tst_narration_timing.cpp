// Captions timed by the voice itself, measured on the real espeak-ng: each scene is one
// utterance, and every cue shows while silencedetect hears its words and the voice says them.
#include "captions/caption_timing.h"
#include "language/text_language.h"
#include "support/isolated_stores.h"
#include "support/wait_for.h"
#include "tools/system_command_runner.h"
#include "voice/espeak_library.h"
#include "voice/kana_reading.h"
#include "voice/voice_settings.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace corvena;

namespace {

struct Sound {
    double start = 0;
    double end = 0;
};

} // namespace

class TestNarrationTiming : public QObject {
    Q_OBJECT

private:
    SystemCommandRunner m_runner;

    // The stretches of speech in a file between the silences silencedetect finds (-35 dB,
    // 50 ms), and the longest silence inside them.
    QList<Sound> speech(const QString& path, double length) {
        const CommandResult result = test::waitFor(m_runner.run(
            QStringLiteral("ffmpeg"), {"-hide_banner", "-nostats", "-i", path, "-af",
                                       "silencedetect=noise=-35dB:d=0.05", "-f", "null", "-"}));
        static const QRegularExpression mark(QStringLiteral("silence_(start|end): ([0-9.]+)"));
        QList<Sound> sounds;
        double from = 0;
        bool inSilence = false;
        for (const auto& match : mark.globalMatch(result.stderrText)) {
            const double at = match.captured(2).toDouble();
            if (match.captured(1) == QLatin1String("start")) {
                if (at > from + 0.01)
                    sounds << Sound{from, at};
                inSilence = true;
            } else {
                from = at;
                inSilence = false;
            }
        }
        if (!inSilence && length > from + 0.01)
            sounds << Sound{from, length};
        return sounds;
    }

private Q_SLOTS:
    // espeak-ng tells a word when it starts to build it, which after a pause may be later than
    // the word is heard: speech heard after a pause is the next word's, so every sound after a
    // pause starts inside a word or as one starts.
    void speechAfterAPauseStartsTheNextWord_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("voice");
        QTest::newRow("hindi")
            << QStringLiteral(
                   "मधुमक्खियाँ हमारी फसलों के एक तिहाई हिस्से का परागण करती हैं। उनके बिना दुकानों की "
                   "अलमारियाँ बहुत अलग दिखेंगी।")
            << QStringLiteral("hi");
        QTest::newRow("arabic")
            << QStringLiteral("النحل يطعم العالم. ثلث غذائنا يعتمد على هذه الحشرات الصغيرة.")
            << QStringLiteral("ar");
        QTest::newRow("german") << QStringLiteral("Bienen bestäuben etwa ein Drittel unserer "
                                                  "Nutzpflanzen. Ohne sie sähen die Regale "
                                                  "jedes Supermarkts ganz anders aus.")
                                << QStringLiteral("de");
    }
    void speechAfterAPauseStartsTheNextWord() {
        QFETCH(QString, text);
        QFETCH(QString, voice);
        test::IsolatedEnvironment env;
        const EspeakLibrary::Speech said = EspeakLibrary::speakNow(text, voice);
        const QString path = env.root() + QStringLiteral("/said.wav");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(EspeakLibrary::wav(said));
        file.close();
        const QList<Sound> sounds = speech(path, said.seconds());
        QVERIFY(sounds.size() >= 2); // pauses inside the text
        // A word that goes on past a pause does not run on into the next word: had it, the
        // speech after the pause would be the next word's (a pause inside a word, then a break
        // before the next, is the word's own). A word after a pause starts as its sound does.
        int pauses = 0;
        for (qsizetype i = 1; i < sounds.size(); ++i) {
            const double pauseStart = sounds[i - 1].end;
            const double pauseEnd = sounds[i].start;
            for (qsizetype w = 1; w < said.words.size(); ++w) {
                const SpokenWord& before = said.words[w - 1];
                const SpokenWord& next = said.words[w];
                if (before.start >= pauseStart || next.start < pauseEnd - 0.02)
                    continue;
                if (before.end <= pauseStart + 0.02) {
                    // The pause lies between the two words: the next starts as the sound does.
                    ++pauses;
                    QVERIFY2(qAbs(next.start - pauseEnd) <= 0.02,
                             qPrintable(QStringLiteral("the word after the pause %1 to %2 starts "
                                                       "at %3")
                                            .arg(pauseStart)
                                            .arg(pauseEnd)
                                            .arg(next.start)));
                }
                QVERIFY2(before.end <= pauseStart + 0.02 || next.start - before.end > 0.01,
                         qPrintable(QStringLiteral("the word from %1 s runs across the pause %2 "
                                                   "to %3 into the next at %4")
                                        .arg(before.start)
                                        .arg(pauseStart)
                                        .arg(pauseEnd)
                                        .arg(next.start)));
                break;
            }
        }
        QVERIFY(pauses > 0);
    }

    // A five-language plan narrated as a render narrates it, scene after scene through the one
    // library: each scene's speech lasts within 3 % of its text spoken whole by the espeak-ng
    // command, in the same voice, whatever the library spoke before it.
    void eachSceneLastsAsItsTextSpokenWhole() {
        const QList<QStringList> plan = {
            {QStringLiteral("Why bees matter"),
             QStringLiteral("Bees pollinate about a third of the food crops we eat every day.")},
            {QStringLiteral("Bienen ernähren die Welt"),
             QStringLiteral("Ohne sie sähen die Regale jedes Supermarkts ganz anders aus.")},
            {QStringLiteral("蜜蜂养活世界"),
             QStringLiteral("蜜蜂为我们吃的三分之一的农作物传播花粉。")},
            {QStringLiteral("ミツバチが世界の食卓を支えている"),
             QStringLiteral("小さな羽音が、私たちの食べ物の三分の一を運んでいます。")},
            {QStringLiteral("मधुमक्खियाँ दुनिया को खिलाती हैं"),
             QStringLiteral("उनके बिना दुकानों की अलमारियाँ बहुत अलग दिखेंगी।")},
        };
        test::IsolatedStores stores;
        VoiceSettings voice(stores.preferences, stores.secrets, m_runner);
        QVERIFY(!test::waitFor(voice.catalogue()).isEmpty());
        QStringList spokenBy;
        for (qsizetype i = 0; i < plan.size(); ++i) {
            const QString text = TextLanguage::joinSentences(plan[i]);
            const QString base = stores.env.root() + QStringLiteral("/narr_%1").arg(i);
            VoiceSettings::Piece whole;
            whole.narration = text;
            whole.fallsBack = false;
            whole.timed = true;
            const std::optional<VoiceClip> clip =
                test::waitFor(voice.synthesize(text, base, QString(), whole));
            QVERIFY(clip && clip->seconds > 1);
            spokenBy << clip->voice;
            // The command speaks what the voice was given: Japanese as its kana reading.
            const QString spoken =
                clip->voice == QLatin1String("Japanese")
                    ? test::waitFor(KanaReading::read(m_runner, text, base + QStringLiteral(".k")))
                    : text;
            const std::optional<VoiceClip> whole2 = test::waitFor(voice.systemSource().synthesize(
                m_runner, spoken, base + QStringLiteral("_whole"), clip->voice, {}));
            QVERIFY(whole2);
            QVERIFY2(qAbs(clip->seconds - whole2->seconds) <= 0.03 * whole2->seconds,
                     qPrintable(QStringLiteral("%1: %2 s against %3 s spoken whole")
                                    .arg(clip->voice)
                                    .arg(clip->seconds)
                                    .arg(whole2->seconds)));
        }
        // Five voices, one for each language.
        spokenBy.removeDuplicates();
        QCOMPARE(spokenBy.size(), plan.size());
    }

    void everyCueShowsWhileItsWordsAreSaid_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("english, two sentences in four cues")
            << QStringLiteral("Bees pollinate about a third of the food crops we eat every day, "
                              "and that is why the water keeps warming. Without them the shelves "
                              "of every grocery store would look very different, with seventy-one "
                              "percent fewer apples.");
        QTest::newRow("english, one cue") << QStringLiteral("Bees matter to all of us.");
        QTest::newRow("symbols") << QStringLiteral(
            "Growth hit 50% in 2024 \\ 2025, up from %{pts} and {x}. · · · · · · · · · · · · · "
            "· · · · Costs fell 30% while the rest stayed where it was.");
        QTest::newRow("german") << QStringLiteral(
            "Bienen bestäuben etwa ein Drittel unserer Nutzpflanzen. Ohne sie sähen die Regale "
            "jedes Supermarkts ganz anders aus.");
        QTest::newRow("mandarin") << QStringLiteral(
            "蜜蜂为我们吃的三分之一的农作物传播花粉。没有蜜蜂，超市的货架会变得完全不同。");
        QTest::newRow("japanese") << QStringLiteral(
            "ちいさな はおとが、わたしたちの たべものを はこんでいます。はなを うえて、はちを "
            "まもろう。");
        QTest::newRow("hindi") << QStringLiteral(
            "मधुमक्खियाँ हमारी फसलों के एक तिहाई हिस्से का परागण करती हैं। उनके बिना दुकानों की "
            "अलमारियाँ बहुत अलग दिखेंगी।");
        QTest::newRow("arabic") << QStringLiteral(
            "النحل يطعم العالم. ثلث غذائنا يعتمد على هذه الحشرات الصغيرة.");
    }
    void everyCueShowsWhileItsWordsAreSaid() {
        QFETCH(QString, text);
        test::IsolatedStores stores;
        VoiceSettings voice(stores.preferences, stores.secrets, m_runner);
        const QString base = stores.env.root() + QStringLiteral("/narr_0");
        VoiceSettings::Piece whole;
        whole.narration = text;
        whole.timed = true;
        const std::optional<VoiceClip> clip =
            test::waitFor(voice.synthesize(text, base, QString(), whole));
        QVERIFY(clip);
        QVERIFY(!clip->words.isEmpty());
        // The length the scene is timed by is the clip's own.
        const double length = test::waitFor(mediaDurationSeconds(m_runner, clip->path));
        QVERIFY2(qAbs(length - clip->seconds) < 0.01,
                 qPrintable(QStringLiteral("%1 against %2").arg(clip->seconds).arg(length)));

        // A later scene's narration: it starts after its lead, 0.5 s into the scene.
        NarrationSpan scene{text, 3.0, clip->seconds, 3.0 + 0.5 + clip->seconds + 0.5};
        scene.lead = 0.5;
        scene.words = clip->words;
        const QList<CaptionCue> shown = CaptionTiming::sceneCues(scene);
        QVERIFY(!shown.isEmpty());
        const double offset = scene.start + scene.lead;
        const QList<Sound> sounds = speech(clip->path, length);
        QVERIFY(!sounds.isEmpty());

        for (int i = 0; i < shown.size(); ++i) {
            // The cue's words as the voice says them (those whose middle falls while it shows),
            // and as silencedetect hears them (the sounds that start while it shows).
            QList<SpokenWord> said;
            for (const SpokenWord& word : clip->words) {
                const double middle = offset + (word.start + word.end) / 2;
                if (middle >= shown[i].start && middle < shown[i].end)
                    said << word;
            }
            QList<Sound> heard;
            for (const Sound& sound : sounds) {
                const double start = offset + sound.start;
                if (start >= shown[i].start - 0.05 && start < shown[i].end)
                    heard << sound;
            }
            // Speech that runs on from the cue before starts in that cue.
            bool runsIn = false;
            for (const Sound& sound : sounds)
                runsIn = runsIn || (offset + sound.start < shown[i].start - 0.05 &&
                                    offset + sound.end > shown[i].start);
            QVERIFY2(!said.isEmpty() && (runsIn || !heard.isEmpty()),
                     qPrintable(QStringLiteral("cue %1 is silent").arg(i)));
            double lastWord = 0;
            for (const SpokenWord& word : said)
                lastWord = std::max(lastWord, offset + word.end);
            const double firstWord = offset + said.first().start;
            const QString where = QStringLiteral("cue %1 shows %2 to %3; its words %4 to %5")
                                      .arg(i)
                                      .arg(shown[i].start)
                                      .arg(shown[i].end)
                                      .arg(firstWord)
                                      .arg(lastWord);
            const double slack = 1e-6;
            QVERIFY2(shown[i].start <= firstWord && firstWord - shown[i].start <= 0.05 + slack,
                     qPrintable(where));
            // The last cue may be held up to a second and to 20 characters a second.
            const bool held = i + 1 == shown.size() &&
                              shown[i].end - shown[i].start <=
                                  std::max(1.0, double(shown[i].text.size()) / 20) + 1e-9;
            QVERIFY2(shown[i].end >= lastWord, qPrintable(where));
            QVERIFY2(held || shown[i].end - lastWord <= 0.15 + slack, qPrintable(where));
            if (heard.isEmpty())
                continue;
            const double onset = offset + heard.first().start;
            const double lastSound = offset + heard.last().end;
            const QString was =
                where + QStringLiteral(", heard %1 to %2").arg(onset).arg(lastSound);
            QVERIFY2(runsIn || qAbs(shown[i].start - onset) <= 0.05 + slack, qPrintable(was));
            // Speech that runs on into the next cue without a pause ends in that cue.
            const bool runsOn = i + 1 < shown.size() && lastSound > shown[i + 1].start;
            QVERIFY2(held || runsOn || qAbs(shown[i].end - lastSound) <= 0.15 + slack,
                     qPrintable(was));
        }
        // Every sound belongs to a cue, and every cue's text is the narration's.
        for (const Sound& sound : sounds) {
            const double middle = offset + (sound.start + sound.end) / 2;
            QVERIFY2(middle >= shown.first().start && middle < shown.last().end,
                     qPrintable(QStringLiteral("%1 to %2 is heard outside the cues")
                                    .arg(offset + sound.start)
                                    .arg(offset + sound.end)));
        }
        QString shownText;
        for (const CaptionCue& cue : shown)
            shownText += cue.text;
        shownText.remove(QRegularExpression(QStringLiteral("[\\s\\x{200F}]")));
        QCOMPARE(shownText, QString(text).remove(QRegularExpression(QStringLiteral("\\s"))));
    }
};

QTEST_GUILESS_MAIN(TestNarrationTiming)
#include "tst_narration_timing.moc"
