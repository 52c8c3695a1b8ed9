// The sound of videos, measured the way a video site measures it (ffmpeg's ebur128 filter)
// with the real ffmpeg and espeak-ng, native and FFmpeg path: one loudness with and without
// music, the music
// under the voice while it speaks and in a pause at the levels set, a long file cut with its
// fade-out, a short one looped without a jump or a swell, and a file that is no audio left out
// with a warning.
//
// The music is a 12.5 kHz tone: espeak-ng's voice (22,050 Hz) has nothing above 11 kHz, so a
// high-pass filter hears the bed alone and a low-pass filter the voice alone.
#include "sound/sound_mix.h"
#include "support/loudness_probe.h"
#include "support/native_world.h"
#include "support/wait_for.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <cmath>
#include <cstring>

using namespace corvena;
using test::audioSeconds;
using test::loudness;
using test::makeTone;

namespace {

const char* const plan = R"([
    {"title": "Bees", "headline": "Bees feed us", "subtitle": "A third of our food", "seconds": 4},
    {"title": "Decline", "headline": "Colonies are shrinking", "seconds": 4}
])";

// Mono float samples of the bed chain alone, rendered from music for total seconds.
QList<float> bedSamples(const MusicInput& music, double total) {
    QProcess ffmpeg;
    QStringList arguments{"-hide_banner", "-nostdin", "-loglevel", "error"};
    arguments << soundmix::musicInputs(music, total) << "-filter_complex"
              << soundmix::bedChain(music, 0, total, 0, {}, QStringLiteral("bed")) << "-map"
              << "[bed]"
              << "-ac"
              << "1"
              << "-f"
              << "f32le"
              << "-";
    ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
    ffmpeg.waitForFinished(60000);
    const QByteArray raw = ffmpeg.readAllStandardOutput();
    QList<float> samples(raw.size() / qsizetype(sizeof(float)));
    std::memcpy(samples.data(), raw.constData(), size_t(samples.size()) * sizeof(float));
    return samples;
}

// The largest step between neighbouring samples from `from` to `to` seconds.
float largestStep(const QList<float>& samples, double from, double to) {
    float largest = 0;
    const qsizetype last = std::min(samples.size(), qsizetype(to * 48000));
    for (qsizetype i = std::max<qsizetype>(1, qsizetype(from * 48000)); i < last; ++i)
        largest = std::max(largest, std::abs(samples[i] - samples[i - 1]));
    return largest;
}

} // namespace

class TestNativeSound : public QObject {
    Q_OBJECT

    std::unique_ptr<test::NativeWorld> m_world;

    RenderResult render(std::optional<MusicBed> music,
                        const QString& runtime = QStringLiteral("native")) {
        RenderOptions options;
        options.music = std::move(music);
        return test::waitFor(
            m_world->client.render(Json::parse(plan), runtime, QString(), 0, std::move(options)),
            std::chrono::minutes(2));
    }

    QString file(const QString& name) const { return m_world->file(name); }

private Q_SLOTS:
    void initTestCase() {
        m_world = std::make_unique<test::NativeWorld>();
        makeTone(file(QStringLiteral("quiet-long.opus")), 12500, 180, 0.01);
        makeTone(file(QStringLiteral("loud-short.wav")), 12500, 5, 0.9);
        makeTone(file(QStringLiteral("steady.wav")), 12500, 30, 0.1);
    }

    void everyVideoPlaysAtOneLoudness_data() {
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<QString>("music");
        QTest::newRow("narration alone") << "native" << QString();
        QTest::newRow("a quiet three-minute file") << "native"
                                                   << "quiet-long.opus";
        QTest::newRow("a loud five-second file") << "native"
                                                 << "loud-short.wav";
        // The FFmpeg path's join leaves the sound to one mix after it.
        QTest::newRow("ffmpeg: narration alone") << "ffmpeg" << QString();
        QTest::newRow("ffmpeg: a quiet three-minute file") << "ffmpeg"
                                                           << "quiet-long.opus";
    }
    void everyVideoPlaysAtOneLoudness() {
        QFETCH(QString, runtime);
        QFETCH(QString, music);
        std::optional<MusicBed> bed;
        if (!music.isEmpty())
            bed = MusicBed{file(music), MusicBed::defaultLevel, true};
        const RenderResult result = render(bed, runtime);
        const QString video = file(QStringLiteral("video.mp4"));
        QFile::remove(video);
        QVERIFY(QFile::copy(result.path, video));

        const QString missed = test::missedFigures(loudness(video));
        QVERIFY2(missed.isEmpty(), qPrintable(missed));
        // The bed is cut (or looped) to the video, not longer.
        QVERIFY2(std::abs(audioSeconds(video) - result.seconds) < 0.1,
                 qPrintable(
                     QStringLiteral("%1 against %2").arg(audioSeconds(video)).arg(result.seconds)));
        if (!bed)
            return;

        // While the first scene's voice speaks, the bed is far under it.
        const NarrationSpan& span = result.narration.first();
        QVERIFY(span.spoken > 1);
        const double from = span.start + 0.3;
        const double length = span.spoken - 0.6;
        const LoudnessReading voice =
            loudness(video, QStringLiteral("lowpass=f=9000,lowpass=f=9000"), from, length);
        const LoudnessReading under =
            loudness(video, QStringLiteral("highpass=f=11500,highpass=f=11500"), from, length);
        QVERIFY2(
            voice.integrated - under.integrated >= 12,
            qPrintable(
                QStringLiteral("voice %1, music %2").arg(voice.integrated).arg(under.integrated)));

        // It fades out with the video: its last half second is far under its level before.
        const LoudnessReading before =
            loudness(video, QStringLiteral("highpass=f=11500"), result.seconds - 4.5, 1);
        const LoudnessReading end =
            loudness(video, QStringLiteral("highpass=f=11500"), result.seconds - 0.5, 0.5);
        QVERIFY2(
            before.integrated - end.integrated >= 10,
            qPrintable(QStringLiteral("%1 then %2").arg(before.integrated).arg(end.integrated)));
    }

    void theBedSitsAtTheLevelTheUserSet_data() {
        QTest::addColumn<double>("level");
        QTest::newRow("the default, 18 dB under the voice") << -18.0;
        QTest::newRow("10 dB under the voice") << -10.0;
    }
    void theBedSitsAtTheLevelTheUserSet() {
        QFETCH(double, level);
        // A pause of about seven seconds after the first scene's few words; the second scene
        // speaks clear of the bed's fade-in and fade-out, and the third keeps the video mostly
        // speech, as a narrated video is.
        const char* const paused = R"([
            {"title": "Bees", "headline": "Bees", "seconds": 9},
            {"title": "Food", "headline": "Bees pollinate a third of the food we eat",
             "subtitle": "and most of the wild flowers", "seconds": 4},
            {"title": "Wild", "headline": "Without them many fields would stay empty",
             "subtitle": "and prices would rise", "seconds": 4},
            {"title": "End", "headline": "", "seconds": 3.5}
        ])";
        RenderOptions options;
        options.music = MusicBed{file(QStringLiteral("steady.wav")), level, true};
        const RenderResult result =
            test::waitFor(m_world->client.render(Json::parse(paused), QStringLiteral("native"),
                                                 QString(), 0, std::move(options)),
                          std::chrono::minutes(2));
        const QString video = file(QStringLiteral("video.mp4"));
        QFile::remove(video);
        QVERIFY(QFile::copy(result.path, video));
        const QString missed = test::missedFigures(loudness(video));
        QVERIFY2(missed.isEmpty(), qPrintable(missed));

        // The filters split voice and bed; what the bed's filter takes from the tone itself is
        // measured on the file and given back.
        const QString voiceOnly = QStringLiteral("lowpass=f=9000,lowpass=f=9000");
        const QString bedOnly = QStringLiteral("highpass=f=11500,highpass=f=11500");
        const double bedLoss = loudness(file(QStringLiteral("steady.wav"))).integrated -
                               loudness(file(QStringLiteral("steady.wav")), bedOnly).integrated;
        const NarrationSpan& first = result.narration[0];
        const NarrationSpan& second = result.narration[1];
        QVERIFY(second.spoken > 2);
        const double from = second.start + second.lead + 0.3;
        const double length = second.spoken - 0.6;
        const double voice = loudness(video, voiceOnly, from, length).integrated;
        const double speaking = loudness(video, bedOnly, from, length).integrated + bedLoss;
        QVERIFY2(std::abs(speaking - voice - level) <= 1,
                 qPrintable(QStringLiteral("voice %1 LUFS, music %2 LUFS, set %3 dB")
                                .arg(voice)
                                .arg(speaking)
                                .arg(level)));
        // Between the narration the bed rises by 10 dB, never over the voice's own level.
        const double pauseFrom = first.start + first.lead + first.spoken + 1;
        const double pauseLength = second.start + second.lead - 0.5 - pauseFrom;
        QVERIFY2(pauseLength >= 6, qPrintable(QString::number(pauseLength)));
        const double pause = loudness(video, bedOnly, pauseFrom, pauseLength).integrated + bedLoss;
        const double expected = voice + std::min(level + 10, 0.0);
        QVERIFY2(std::abs(pause - expected) <= 1,
                 qPrintable(QStringLiteral("in the pause %1 LUFS where %2 is expected")
                                .arg(pause)
                                .arg(expected)));
    }

    void aLoopKeepsItsLevelThroughTheSeams() {
        // 220 Hz over 5 s: whole periods, so the copies' ends are alike (a file made to loop).
        const QString loop = file(QStringLiteral("tone220.wav"));
        makeTone(loop, 220, 5, 0.1);
        const MusicInput music{loop, 5, MusicBed::defaultLevel};
        const QList<float> samples = bedSamples(music, 14);
        QVERIFY(samples.size() >= 13 * 48000);
        // Level in 20 ms windows from the end of the fade-in to the start of the fade-out,
        // seams included, against the steady level.
        const auto level = [&](double at) {
            double sum = 0;
            const qsizetype from = qsizetype(at * 48000);
            for (qsizetype i = from; i < from + 960; ++i)
                sum += double(samples[i]) * samples[i];
            return 10 * std::log10(sum / 960);
        };
        const double steady = level(2.5);
        for (double at = 1.6; at < 10.9; at += 0.02)
            QVERIFY2(std::abs(level(at) - steady) <= 1,
                     qPrintable(QStringLiteral("%1 dB at %2 s against %3 dB")
                                    .arg(level(at))
                                    .arg(at)
                                    .arg(steady)));
    }

    void aShortFileLoopsWithoutAJump() {
        // 437 Hz does not fit a whole number of periods into 5 s: cut and repeated as it is,
        // the wave would jump where the copies meet.
        const QString loop = file(QStringLiteral("loop.wav"));
        makeTone(loop, 437, 5, 0.1);
        const MusicInput music{loop, 5, MusicBed::defaultLevel};
        QCOMPARE(soundmix::loopCopies(music, 14), 3);
        const QList<float> samples = bedSamples(music, 14);
        QVERIFY(samples.size() >= 13 * 48000);
        const float steady = largestStep(samples, 2, 4);
        QVERIFY(steady > 0);
        for (const double meet :
             {5 - soundmix::loopCrossfade(music), 10 - 2 * soundmix::loopCrossfade(music)}) {
            const float step = largestStep(samples, meet - 0.6, meet + 0.1);
            QVERIFY2(step <= steady * 1.05,
                     qPrintable(
                         QStringLiteral("%1 at %2 s against %3").arg(step).arg(meet).arg(steady)));
        }
    }

    void aFileThatIsNoAudioIsLeftOutAndSaid() {
        const QString text = file(QStringLiteral("notes.mp3"));
        QFile notes(text);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("not a song\n");
        notes.close();
        const RenderResult result = render(MusicBed{text, MusicBed::defaultLevel, true});
        QVERIFY(QFileInfo(result.path).size() > 0);
        QCOMPARE(result.warnings.size(), 1);
        QVERIFY2(result.warnings.first().contains(text), qPrintable(result.warnings.first()));
        QCOMPARE(test::waitFor(m_world->client.audioLength(text)), 0.0);
        QVERIFY(test::waitFor(m_world->client.audioLength(file(QStringLiteral("loud-short.wav")))) >
                4.9);
    }
};

QTEST_MAIN(TestNativeSound)
#include "tst_native_sound.moc"
