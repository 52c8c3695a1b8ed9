// Every word heard at full level: each later scene's narration, measured in the rendered video
// against the voice's own file, in both renderers that cross-fade (real ffmpeg and espeak-ng).
#include "native/native_renderer.h"
#include "platform/http.h"
#include "runtimes/render_client.h"
#include "support/isolated_stores.h"
#include "support/wait_for.h"
#include "tools/system_command_runner.h"
#include "voice/voice_settings.h"

#include <QProcess>
#include <QTest>

#include <cmath>
#include <cstring>

using namespace corvena;

namespace {

constexpr int rate = 8000;

// The narration files are read after the render, so it keeps them.
RenderOptions keepingWork() {
    RenderOptions options;
    options.keepWork = true;
    return options;
}

// The file's sound as 8 kHz mono samples.
QList<qint16> samples(const QString& path) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-ac", "1", "-ar",
                                            QString::number(rate), "-f", "s16le", "-"});
    ffmpeg.waitForFinished(60000);
    const QByteArray pcm = ffmpeg.readAllStandardOutput();
    QList<qint16> result(pcm.size() / 2);
    std::memcpy(result.data(), pcm.constData(), size_t(result.size()) * 2);
    return result;
}

double levelDb(const QList<qint16>& sound, double from, double length) {
    const qsizetype first = std::max<qsizetype>(0, qsizetype(std::lround(from * rate)));
    const qsizetype last = std::min(sound.size(), first + qsizetype(std::lround(length * rate)));
    double sum = 0;
    for (qsizetype i = first; i < last; ++i)
        sum += double(sound[i]) * sound[i];
    const double rms = std::sqrt(sum / double(std::max<qsizetype>(1, last - first)));
    return 20 * std::log10(std::max(rms, 1.0) / 32768);
}

// Where the voice first rises above -40 dBFS in 10 ms windows.
double onset(const QList<qint16>& sound) {
    for (qsizetype at = 0; at + rate / 100 <= sound.size(); at += rate / 100) {
        if (levelDb(sound, double(at) / rate, 0.01) > -40)
            return double(at) / rate;
    }
    return 0;
}

// Where the voice last falls below -40 dBFS, in 10 ms windows from the end.
double onsetFromEnd(const QList<qint16>& sound) {
    for (qsizetype at = sound.size() - rate / 100; at >= 0; at -= rate / 100) {
        if (levelDb(sound, double(at) / rate, 0.01) > -40)
            return double(at + rate / 100) / rate;
    }
    return 0;
}

} // namespace

class TestNarrationLevels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void laterScenesStartAtFullLevel_data() {
        QTest::addColumn<QString>("runtime");
        QTest::newRow("ffmpeg") << QStringLiteral("ffmpeg");
        QTest::newRow("native") << QStringLiteral("native");
    }
    void laterScenesStartAtFullLevel() {
        QFETCH(QString, runtime);
        test::IsolatedStores stores;
        SystemCommandRunner runner;
        VoiceSettings voice(stores.preferences, stores.secrets, runner);
        Http http;
        NativeRenderer native(runner, http);
        RenderClient client(runner, voice, PlatformProfile::host(), QStringList(), &native);
        const Json request = Json::parse(R"([
            {"title": "One", "headline": "Bees matter", "seconds": 1.5},
            {"title": "Two", "headline": "Pollen travels far", "seconds": 1.5},
            {"title": "Three", "headline": "Seven more flowers", "seconds": 1.5}])");
        const RenderResult result = test::waitFor(
            client.render(request, runtime, QString(), 0, keepingWork()), std::chrono::minutes(3));
        QCOMPARE(result.narration.size(), 3);
        const QList<qint16> video = samples(result.path);
        const QString dir = client.renderDir();
        for (int scene = 0; scene < 3; ++scene) {
            const QList<qint16> own = samples(dir + QStringLiteral("/narr_%1.wav").arg(scene));
            const double start = onset(own);
            const NarrationSpan& span = result.narration[scene];
            QCOMPARE(span.lead, scene > 0 ? 0.5 : 0.0);
            // The first syllable, 0.25 s of it, against the voice's middle, in the voice's file
            // and in the video: whatever gain the audio took on the way (a mono voice spread
            // over two channels and mixed back), a faded syllable stands out from its words.
            const double at = span.start + span.lead;
            const double middle = start + 0.35;
            const double spoken = levelDb(own, start, 0.25) - levelDb(own, middle, 0.25);
            const double heard =
                levelDb(video, at + start, 0.25) - levelDb(video, at + middle, 0.25);
            QVERIFY2(std::abs(heard - spoken) < 2.0,
                     qPrintable(QStringLiteral("scene %1: the first syllable %2 dB against its "
                                               "words in the file, %3 dB in the video")
                                    .arg(scene + 1)
                                    .arg(spoken, 0, 'f', 1)
                                    .arg(heard, 0, 'f', 1)));
            // And the voice's last words, before the crossfade out.
            const double end = onsetFromEnd(own);
            const double tailOwn = levelDb(own, end - 0.25, 0.25) - levelDb(own, middle, 0.25);
            const double tailHeard =
                levelDb(video, at + end - 0.25, 0.25) - levelDb(video, at + middle, 0.25);
            QVERIFY2(std::abs(tailHeard - tailOwn) < 2.0,
                     qPrintable(QStringLiteral("scene %1: the last words %2 dB in the file, %3 dB "
                                               "in the video")
                                    .arg(scene + 1)
                                    .arg(tailOwn, 0, 'f', 1)
                                    .arg(tailHeard, 0, 'f', 1)));
        }
    }
};

QTEST_MAIN(TestNarrationLevels)
#include "tst_narration_levels.moc"
