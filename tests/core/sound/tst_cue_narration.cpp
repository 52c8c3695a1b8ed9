// Captions timed from the speech, measured on the real espeak-ng's voice: where silencedetect
// hears each cue's words against where the cue shows.
#include "captions/caption_timing.h"
#include "sound/cue_narration.h"
#include "support/isolated_stores.h"
#include "support/wait_for.h"
#include "tools/system_command_runner.h"
#include "voice/voice_settings.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace corvena;

namespace {

// Seconds from the start of the audio file. They must be shifted by the scene's start and lead
// before they are compared with cue times.
struct Sound {
    double start = 0;
    double end = 0;
};

} // namespace

class TestCueNarration : public QObject {
    Q_OBJECT

private:
    // Shared by the voice, the narration and the measuring calls. As a member it outlives the
    // objects each test builds on it.
    SystemCommandRunner m_runner;

    // The stretches of speech in a file: between the silences silencedetect finds.
    QList<Sound> speech(const QString& path, double length) {
        // The null output makes ffmpeg decode the file without writing one. The filter reports on
        // stderr, and -nostats keeps progress lines out of it. Pauses under 0.08 s do not split a
        // sound.
        const CommandResult result = test::waitFor(m_runner.run(
            QStringLiteral("ffmpeg"), {"-hide_banner", "-nostats", "-i", path, "-af",
                                       "silencedetect=noise=-35dB:d=0.08", "-f", "null", "-"}));
        static const QRegularExpression mark(QStringLiteral("silence_(start|end): ([0-9.]+)"));
        QList<Sound> sounds;
        // The end of the last silence, or 0 before the first. In a 2 s file with silences from 0
        // to 0.2 and from 1.1 to 1.3, the sounds are 0.2 to 1.1 and 1.3 to 2.
        double from = 0;
        bool inSilence = false;
        for (const auto& match : mark.globalMatch(result.stderrText)) {
            const double at = match.captured(2).toDouble();
            if (match.captured(1) == QLatin1String("start")) {
                // A silence that starts at 0 has no sound before it, so no empty stretch is added.
                if (at > from)
                    sounds << Sound{from, at};
                inSilence = true;
            } else {
                from = at;
                inSilence = false;
            }
        }
        // Speech that runs to the end of the file has no closing silence mark, so the file's
        // length ends the last sound.
        if (!inSilence && length > from)
            sounds << Sound{from, length};
        return sounds;
    }

private Q_SLOTS:
    void everyCueSitsOnItsWords_data() {
        QTest::addColumn<QString>("text");
        // The least number of cues, not the exact one.
        QTest::addColumn<int>("cues");
        QTest::newRow("symbols")
            << QStringLiteral("Growth hit 50% in 2024 \\ 2025, up from %{pts} and {x}; costs fell "
                              "30% while C:\\data\\new grew fast 😀 and the rest, 100%, stayed "
                              "where it was")
            << 3;
        QTest::newRow("long")
            << QStringLiteral("Bees pollinate about a third of the food crops we eat every day, "
                              "and without them the shelves of every grocery store would look "
                              "very different, with fewer apples, almonds, berries and melons, "
                              "and far more expensive coffee")
            << 3;
        QTest::newRow("short") << QStringLiteral("Bees.\nMatter.\nA lot.") << 2;
    }
    void everyCueSitsOnItsWords() {
        QFETCH(QString, text);
        QFETCH(int, cues);
        // Declared before the voice and the narration, so it is destroyed after them and its
        // folder lasts as long as they do.
        test::IsolatedStores stores;
        VoiceSettings voice(stores.preferences, stores.secrets, m_runner);
        CueNarration narration(voice, m_runner);
        const QString base = stores.env.root() + QStringLiteral("/narr_0");
        const CueSpeech spoken = test::waitFor(narration.speak(text, base, QString()));
        // A failed check leaves the test here, before the clip is dereferenced below.
        QVERIFY(spoken.clip);
        QCOMPARE(*spoken.clip, base + QStringLiteral(".wav"));
        QVERIFY(spoken.cueTexts.size() >= cues);
        QCOMPARE(spoken.cueTexts.join(QLatin1Char('\n')),
                 CaptionTiming::lines(text).join(QLatin1Char('\n')));
        // Only the joined narration is left of the pieces.
        QCOMPARE(QDir(stores.env.root()).entryList({"narr_0*"}, QDir::Files),
                 QStringList{"narr_0.wav"});
        // The reported length must match the file within 10 ms, because the span below is built
        // from the reported one while the sounds are measured in the file.
        const double length = test::waitFor(mediaDurationSeconds(m_runner, *spoken.clip));
        QVERIFY(qAbs(length - spoken.seconds) < 0.01);

        // A later scene's narration: it starts after its lead, 0.5 s into the scene.
        NarrationSpan scene{text, 3.0, spoken.seconds, 3.0 + 0.5 + spoken.seconds + 0.5};
        // With 10 s of speech the words run from 3.5 to 13.5, and the span's last value is 14.0,
        // half a second after them.
        scene.lead = 0.5;
        scene.cueTexts = spoken.cueTexts;
        scene.cueSeconds = spoken.cueSeconds;
        const QList<CaptionCue> shown = CaptionTiming::sceneCues(scene);
        QCOMPARE(shown.size(), spoken.cueTexts.size());
        // Moves times in the file onto the cues' clock: a sound at 1.2 s is heard at 4.7 s.
        const double offset = scene.start + scene.lead;

        const QList<Sound> sounds = speech(*spoken.clip, length);
        QVERIFY(!sounds.isEmpty());
        for (int i = 0; i < shown.size(); ++i) {
            // The cue's words: the sounds whose middle falls while it shows.
            QList<Sound> words;
            for (const Sound& sound : sounds) {
                const double middle = offset + (sound.start + sound.end) / 2;
                // The end is exclusive, so a sound whose middle falls exactly where one cue gives
                // way to the next counts once, for the later cue.
                if (middle >= shown[i].start && middle < shown[i].end)
                    words << sound;
            }
            QVERIFY2(!words.isEmpty(), qPrintable(QStringLiteral("cue %1 is silent").arg(i)));
            const double onset = offset + words.first().start;
            const double last = offset + words.last().end;
            const QString where = QStringLiteral("cue %1 shows %2 to %3, its words %4 to %5")
                                      .arg(i)
                                      .arg(shown[i].start)
                                      .arg(shown[i].end)
                                      .arg(onset)
                                      .arg(last);
            QVERIFY2(qAbs(shown[i].start - onset) <= 0.15, qPrintable(where));
            // The last cue may be held up to a second and to 20 characters a second.
            double latest = last + 0.3;
            // A last cue of 30 characters may stay 1.5 s from its start, one of 10 characters a
            // full second, or until 0.3 s after its words if that is later. The 1e-9 absorbs
            // rounding.
            if (i + 1 == shown.size())
                latest = std::max(latest, shown[i].start +
                                              std::max(CaptionTiming::shortestCue,
                                                       double(shown[i].text.size()) /
                                                           CaptionTiming::fastestReading) +
                                              1e-9);
            QVERIFY2(shown[i].end >= last - 0.02 && shown[i].end <= latest, qPrintable(where));
            const double seconds = shown[i].end - shown[i].start;
            // The last cue is left out because its hold is already bounded by the latest end
            // above.
            if (i + 1 < shown.size())
                QVERIFY2(seconds <= CaptionTiming::longestCue, qPrintable(where));
        }
        // Every sound belongs to a cue.
        for (const Sound& sound : sounds) {
            // The loop over the cues passes over sounds that none of them covers, so speech before
            // the first cue or after the last is caught only here.
            const double middle = offset + (sound.start + sound.end) / 2;
            QVERIFY(middle >= shown.first().start && middle < shown.last().end);
        }
    }

    // A text that fits one cue comes back with a clip and a length but no cue texts, so an empty
    // list does not mean that speaking failed; the clip tells that.
    void oneCueIsOnePiece() {
        test::IsolatedStores stores;
        VoiceSettings voice(stores.preferences, stores.secrets, m_runner);
        CueNarration narration(voice, m_runner);
        const QString base = stores.env.root() + QStringLiteral("/narr_1");
        const CueSpeech spoken =
            test::waitFor(narration.speak(QStringLiteral("Bees matter"), base, QString()));
        QVERIFY(spoken.clip);
        QVERIFY(spoken.cueTexts.isEmpty());
        QVERIFY(spoken.seconds > 0.5);
    }
};

QTEST_GUILESS_MAIN(TestCueNarration)
#include "tst_cue_narration.moc"
