// Renders with the real ffmpeg, ffprobe and espeak-ng. Scenes are short to keep the suite fast.
#include "ffmpeg/ffmpeg_commands.h"
#include "language/text_language.h"
#include "platform/errors.h"
#include "platform/ini_preferences.h"
#include "platform/secret_box.h"
#include "render/render_lock.h"
#include "runtimes/render_client.h"
#include "support/ffmpeg_stand_in.h"
#include "support/isolated_stores.h"
#include "support/pexels_stand_in.h"
#include "support/wait_for.h"
#include "tools/system_command_runner.h"
#include "voice/voice_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <limits>

using namespace corvena;

namespace {

struct Probe {
    Json video;
    Json audio;
    double duration = 0;
};

Probe probe(SystemCommandRunner& runner, const QString& path) {
    const CommandResult result =
        test::waitFor(runner.run(QStringLiteral("ffprobe"), {"-v", "error", "-show_streams",
                                                             "-show_format", "-of", "json", path}));
    const Json info = Json::parse(result.stdoutText.toStdString());
    Probe probe;
    for (const Json& stream : info["streams"]) {
        if (stream["codec_type"] == "video")
            probe.video = stream;
        if (stream["codec_type"] == "audio")
            probe.audio = stream;
    }
    probe.duration = std::stod(info["format"]["duration"].get<std::string>());
    return probe;
}

double streamSeconds(const Json& stream) {
    return std::stod(stream["duration"].get<std::string>());
}

// The headline's band of the frame at one second, as 8-bit grey.
const QString headlineBand = QStringLiteral("crop=800:150:560:470");

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A grey frame of the band at one second: from a video file, or drawn from a filter chain over
// the clip's own background.
QByteArray frameOf(SystemCommandRunner& runner, const QStringList& input, const QString& chain,
                   const QString& out) {
    QStringList arguments{"-hide_banner", "-v", "error", "-y"};
    arguments << input << "-vf" << chain + QStringLiteral(",format=yuv420p,") + headlineBand
              << "-ss"
              << "1.0"
              << "-frames:v"
              << "1"
              << "-pix_fmt"
              << "gray"
              << "-f"
              << "rawvideo" << out;
    const CommandResult result = test::waitFor(runner.run(QStringLiteral("ffmpeg"), arguments));
    if (result.exitCode != 0)
        qWarning("%s", qPrintable(result.stderrText));
    return readAll(out);
}

// Pixels that differ clearly (more than compression noise).
int differing(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size() || a.isEmpty())
        return std::numeric_limits<int>::max();
    int count = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        count += qAbs(int(uchar(a[i])) - int(uchar(b[i]))) > 48 ? 1 : 0;
    return count;
}

} // namespace

class TestRenderFfmpeg : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::IsolatedStores> m_stores;
    SystemCommandRunner m_runner;
    std::unique_ptr<VoiceSettings> m_voice;
    std::unique_ptr<RenderClient> m_client;

    void makeClient() {
        m_voice =
            std::make_unique<VoiceSettings>(m_stores->preferences, m_stores->secrets, m_runner);
        m_client = std::make_unique<RenderClient>(m_runner, *m_voice);
    }

private Q_SLOTS:
    void init() {
        m_stores = std::make_unique<test::IsolatedStores>();
        makeClient();
    }
    void cleanup() {
        m_client.reset();
        m_voice.reset();
        m_stores.reset();
    }

    void twoScenesWithNarration() {
        const Json request = Json::parse(R"([
            {"title": "Hook", "type": "hero_title", "headline": "Bees matter", "seconds": 1.5, "accent": "22d3ee"},
            {"title": "Stat", "type": "stat_card", "headline": "75 percent", "subtitle": "of crops", "seconds": 2}])");
        RenderOptions keep;
        keep.keepWork = true; // the narrations are measured below
        const RenderResult result =
            test::waitFor(m_client->render(request, QStringLiteral("ffmpeg"), QString(), 0, keep),
                          std::chrono::minutes(2)); // the suite's first encode, on a busy machine
        QVERIFY(result.bytes > 0);
        QCOMPARE(result.bytes, QFileInfo(result.path).size());

        // Each clip lasts the longest of its seconds, its narration with its lead and tail, and
        // 1.5.
        const QString dir = m_client->renderDir();
        QList<double> clips;
        for (int i = 0; i < 2; ++i) {
            const double narration = test::waitFor(
                mediaDurationSeconds(m_runner, dir + QStringLiteral("/narr_%1.wav").arg(i)));
            QVERIFY(narration > 0);
            // The first scene keeps the crossfade after its narration, the second waits for it.
            clips << (i == 0 ? std::max({1.5, narration + 0.5, 1.5})
                             : std::max({2.0, 0.5 + narration + 0.3, 1.5}));
        }
        const double expected = clips[0] + clips[1] - 0.5;
        // The narration's length is its samples' own; ffprobe prints it to the microsecond.
        QVERIFY2(qAbs(result.seconds - expected) < 1e-5,
                 qPrintable(QString::number(result.seconds)));

        const Probe out = probe(m_runner, result.path);
        const auto text = [](const Json& value) {
            return QString::fromStdString(value.get<std::string>());
        };
        QCOMPARE(text(out.video["codec_name"]), QStringLiteral("h264"));
        QCOMPARE(out.video["width"].get<int>(), 1920);
        QCOMPARE(out.video["height"].get<int>(), 1080);
        QCOMPARE(text(out.video["r_frame_rate"]), QStringLiteral("30/1"));
        QCOMPARE(text(out.audio["codec_name"]), QStringLiteral("aac"));
        QVERIFY2(qAbs(streamSeconds(out.video) - expected) < 0.05,
                 qPrintable(QString::number(streamSeconds(out.video))));
        // The narration stays with its pictures: the audio lasts as long as the video.
        QVERIFY2(qAbs(streamSeconds(out.audio) - streamSeconds(out.video)) < 0.05,
                 qPrintable(QStringLiteral("audio %1 video %2")
                                .arg(streamSeconds(out.audio))
                                .arg(streamSeconds(out.video))));
    }

    // espeak-ng speaks 22,050 Hz mono and a scene without text gets silence: when the
    // crossfade fails, the plain joining copies the clips end to end, so their audio must be
    // of one format, or the video's audio runs twice as long as its pictures.
    void thePlainJoiningKeepsTheAudioWithThePictures() {
        test::FfmpegStandIn ffmpeg(m_stores->env.root() + QStringLiteral("/bin"));
        // The crossfade join's pieces fail: the plain joining takes over.
        test::FfmpegStandIn::failOn(QStringLiteral("xfade="));
        const Json request = Json::parse(R"([
            {"type": "hero_title", "headline": "Bees matter", "seconds": 1.5},
            {"type": "text_card", "seconds": 2},
            {"type": "stat_card", "headline": "Seventy five", "seconds": 1.5}])");
        RenderOptions keep;
        keep.keepWork = true; // a clip is probed below
        const RenderResult result =
            test::waitFor(m_client->render(request, QStringLiteral("ffmpeg"), QString(), 0, keep));
        // No crossfade: the scenes lie end to end.
        QVERIFY(result.seconds >= 1.5 + 2 + 1.5);
        const Probe out = probe(m_runner, result.path);
        QCOMPARE(out.audio["sample_rate"].get<std::string>(), std::string("48000"));
        QCOMPARE(out.audio["channels"].get<int>(), 2);
        QVERIFY2(qAbs(streamSeconds(out.video) - result.seconds) < 0.05,
                 qPrintable(QString::number(streamSeconds(out.video))));
        QVERIFY2(qAbs(streamSeconds(out.audio) - streamSeconds(out.video)) < 0.1,
                 qPrintable(QStringLiteral("audio %1 video %2")
                                .arg(streamSeconds(out.audio))
                                .arg(streamSeconds(out.video))));
        // Every clip already has that format.
        const Probe silent = probe(m_runner, m_client->renderDir() + QStringLiteral("/clip_1.mp4"));
        QCOMPARE(silent.audio["sample_rate"].get<std::string>(), std::string("48000"));
        QCOMPARE(silent.audio["channels"].get<int>(), 2);
    }

    void theVideoIsBt709WithTwoSecondKeyframesAndItsIndexFirst() {
        const Json request = Json::parse(R"([
            {"title": "Hook", "type": "hero_title", "seconds": 2.5, "accent": "22d3ee"},
            {"title": "Next", "type": "hero_title", "seconds": 2.5, "accent": "22d3ee"}])");
        const RenderResult result =
            test::waitFor(m_client->render(request, QStringLiteral("ffmpeg"), QString()));
        const Probe out = probe(m_runner, result.path);
        for (const char* tag : {"color_space", "color_transfer", "color_primaries"})
            QCOMPARE(QString::fromStdString(out.video[tag].get<std::string>()),
                     QStringLiteral("bt709"));
        QCOMPARE(QString::fromStdString(out.video["color_range"].get<std::string>()),
                 QStringLiteral("tv"));

        // The accent bar, decoded as a BT.709 player does: #22d3ee (34, 211, 238), which
        // BT.601 without tags showed as (13, 195, 247).
        const QString rgb = m_stores->env.root() + QStringLiteral("/bar.rgb");
        const CommandResult decoded = test::waitFor(m_runner.run(
            QStringLiteral("ffmpeg"),
            {"-v", "error", "-y", "-ss", "1.0", "-i", result.path, "-frames:v", "1", "-vf",
             "crop=40:2:940:434,scale=in_color_matrix=bt709:in_range=tv,format=rgb24", "-f",
             "rawvideo", rgb}));
        QCOMPARE(decoded.exitCode, 0);
        const QByteArray pixels = readAll(rgb);
        QCOMPARE(pixels.size(), 40 * 2 * 3);
        const int centre = (1 * 40 + 20) * 3;
        const QList<int> expected{0x22, 0xd3, 0xee};
        for (int channel = 0; channel < 3; ++channel)
            QVERIFY2(qAbs(int(uchar(pixels[centre + channel])) - expected[channel]) <= 6,
                     qPrintable(QStringLiteral("(%1, %2, %3)")
                                    .arg(uchar(pixels[centre]))
                                    .arg(uchar(pixels[centre + 1]))
                                    .arg(uchar(pixels[centre + 2]))));

        // A keyframe at least every two seconds.
        const CommandResult keys = test::waitFor(
            m_runner.run(QStringLiteral("ffprobe"),
                         {"-v", "error", "-select_streams", "v:0", "-skip_frame", "nokey",
                          "-show_entries", "frame=pts_time", "-of", "csv=p=0", result.path}));
        QList<double> times;
        for (const QString& line : keys.stdoutText.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            times << line.trimmed().remove(QLatin1Char(',')).toDouble();
        times << result.seconds - 1.0 / 30;
        QVERIFY(times.size() >= 3);
        for (qsizetype i = 1; i < times.size(); ++i)
            QVERIFY2(times[i] - times[i - 1] <= 2.0 + 1e-3,
                     qPrintable(QStringLiteral("%1 %2").arg(times[i - 1]).arg(times[i])));

        // The index (moov) comes before the media (mdat): players start before the whole file
        // is there.
        const QByteArray file = readAll(result.path);
        QList<QByteArray> boxes;
        for (qsizetype at = 0; at + 8 <= file.size() && boxes.size() < 6;) {
            const quint32 size = (quint32(uchar(file[at])) << 24) |
                                 (quint32(uchar(file[at + 1])) << 16) |
                                 (quint32(uchar(file[at + 2])) << 8) | quint32(uchar(file[at + 3]));
            boxes << file.mid(at + 4, 4);
            if (size < 8)
                break;
            at += size;
        }
        QVERIFY2(boxes.indexOf("moov") >= 0 && boxes.indexOf("moov") < boxes.indexOf("mdat"),
                 boxes.join(' ').constData());
    }

    void oneSceneInAFolderWithFilterCharacters() {
        // ":", "'", ",", "[" and ";" in the media folder's path must all reach FFmpeg intact.
        const QString odd = m_stores->env.root() + QStringLiteral("/we:ird'o,ne[1];x");
        QVERIFY(QDir().mkpath(odd));
        qputenv("TMPDIR", QFile::encodeName(odd));
        makeClient();
        const Json request = Json::parse(
            R"([{"title": "Close", "headline": "Thanks", "subtitle": "for watching", "seconds": 1.5}])");
        RenderOptions keep;
        keep.keepWork = true; // its clip is joined again below
        const RenderResult result =
            test::waitFor(m_client->render(request, QStringLiteral("ffmpeg"), QString(), 0, keep));
        QVERIFY(result.path.startsWith(odd));
        QVERIFY(result.seconds >= 1.5);
        const Probe out = probe(m_runner, result.path);
        QVERIFY(qAbs(streamSeconds(out.video) - result.seconds) < 0.05); // copied, not re-encoded

        // The plain joining reads its list through the concat format's own quoting.
        const QString dir = m_client->renderDir();
        const QString list = dir + QStringLiteral("/concat.txt");
        QFile file(list);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            (ffmpeg::concatLine(dir + "/clip_0.mp4") + ffmpeg::concatLine(dir + "/clip_0.mp4"))
                .toUtf8());
        file.close();
        const QString joined = dir + QStringLiteral("/joined.mp4");
        const CommandResult concat = test::waitFor(
            m_runner.run(QStringLiteral("ffmpeg"), ffmpeg::concatArguments(list, joined)));
        QCOMPARE(concat.exitCode, 0);
        QVERIFY(qAbs(probe(m_runner, joined).duration - 2 * result.seconds) < 0.1);
    }

    void textReachesTheFrameVerbatim_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("percent") << QStringLiteral("%");
        QTest::newRow("backslash") << QStringLiteral("C:\\data\\new");
        QTest::newRow("expansion") << QStringLiteral("%{pts}");
        QTest::newRow("brace") << QStringLiteral("{");
        QTest::newRow("doubled percent") << QStringLiteral("50%%");
        // Drawn with the face of their script: drawtext takes one font file.
        QTest::newRow("Japanese") << QStringLiteral("ミツバチが食卓を支える");
        QTest::newRow("Arabic") << QStringLiteral("النحل يطعم العالم");
    }
    void textReachesTheFrameVerbatim() {
        QFETCH(QString, text);
        Json request = Json::array();
        request.push_back({{"headline", text.toStdString()}, {"seconds", 2}});
        // The system voice is not what is looked at here: an empty voice setting still speaks,
        // so the clip lasts the longer of its narration and its seconds.
        RenderOptions keep;
        keep.keepWork = true; // the clip and its text file are read below
        const RenderResult result =
            test::waitFor(m_client->render(request, QStringLiteral("ffmpeg"), QString(), 0, keep));
        const QString dir = m_client->renderDir();
        const QString clip = dir + QStringLiteral("/clip_0.mp4");
        const QByteArray rendered = frameOf(m_runner, {"-i", clip}, QStringLiteral("null"),
                                            dir + QStringLiteral("/rendered.gray"));

        // The same card drawn with the text given inline, and without its headline layer.
        ffmpeg::ClipSpec spec;
        spec.first = true;
        spec.last = true;
        spec.headline = text;
        spec.accent = QStringLiteral("0x22D3EE"); // the default accent, cyan
        spec.duration = result.seconds;
        for (const QString& candidate :
             PlatformProfile::host().fontCandidates(TextLanguage::detect(text))) {
            if (QFileInfo(candidate).isFile()) {
                spec.font = candidate;
                break;
            }
        }
        spec.headlineFile = dir + QStringLiteral("/head_0.txt");
        QCOMPARE(QString::fromUtf8(readAll(spec.headlineFile)), text);
        const QString chain = ffmpeg::filterChain(spec);
        const QString fromFile =
            QStringLiteral("textfile=") + ffmpeg::filterPath(spec.headlineFile);
        QVERIFY(chain.contains(fromFile));
        // The reference says expansion=none itself, so it does not depend on the chain under test.
        QString inlineChain = chain;
        inlineChain.remove(QStringLiteral(":expansion=none"));
        inlineChain.replace(fromFile, QStringLiteral("text=") + ffmpeg::filterPath(text) +
                                          QStringLiteral(":expansion=none"));
        const qsizetype layer = chain.indexOf(QStringLiteral(",drawtext="));
        const qsizetype layerEnd = chain.indexOf(QStringLiteral("shadowy=3"), layer) + 9;
        QString blankChain = chain;
        blankChain.remove(layer, layerEnd - layer);
        const QStringList background{
            "-f", "lavfi", "-i",
            QStringLiteral("color=c=0x0F172A:s=1920x1080:rate=30:duration=") +
                ffmpeg::seconds(result.seconds)};
        const QByteArray reference =
            frameOf(m_runner, background, inlineChain, dir + QStringLiteral("/reference.gray"));
        const QByteArray blank =
            frameOf(m_runner, background, blankChain, dir + QStringLiteral("/blank.gray"));

        const int drawn = differing(reference, blank);
        const int off = differing(rendered, reference);
        QVERIFY2(drawn > 300,
                 qPrintable(QStringLiteral("the text layer drew %1 pixels").arg(drawn)));
        QVERIFY2(off * 10 < drawn,
                 qPrintable(QStringLiteral("%1 of %2 pixels differ").arg(off).arg(drawn)));

        // A script the Latin face lacks: that face would have drawn something else (empty boxes).
        QString latinFace;
        for (const QString& candidate : PlatformProfile::host().fontCandidates()) {
            if (QFileInfo(candidate).isFile()) {
                latinFace = candidate;
                break;
            }
        }
        if (latinFace != spec.font) {
            QString latinChain = inlineChain;
            latinChain.replace(QStringLiteral("fontfile=") + ffmpeg::filterPath(spec.font),
                               QStringLiteral("fontfile=") + ffmpeg::filterPath(latinFace));
            const QByteArray latin =
                frameOf(m_runner, background, latinChain, dir + QStringLiteral("/latin.gray"));
            QVERIFY2(differing(rendered, latin) * 3 > drawn,
                     qPrintable(QStringLiteral("the Latin face draws it alike")));
        }
    }

    void onlyTheVideoStays_data() {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("keepWork");
        QTest::addColumn<QStringList>("left"); // the render folder afterwards, but its lock
        QTest::newRow("finished") << false << false << QStringList{"render.mp4"};
        QTest::newRow("finished, kept")
            << false << true << QStringList{"clip_0.mp4", "head_0.txt", "narr_0.wav", "render.mp4"};
        QTest::newRow("failed") << true << false << QStringList{};
        QTest::newRow("failed, kept") << true << true << QStringList{"head_0.txt", "narr_0.wav"};
    }
    void onlyTheVideoStays() {
        QFETCH(bool, fails);
        QFETCH(bool, keepWork);
        QFETCH(QStringList, left);
        const QString dir = m_client->renderDir();
        // A folder where the clip should go makes FFmpeg fail to write it.
        const QString blocker = dir + QStringLiteral("/clip_0.mp4");
        if (fails)
            QVERIFY(QDir().mkpath(blocker));
        RenderOptions options;
        options.keepWork = keepWork;
        const Json request = Json::parse(R"([{"headline": "Bees", "seconds": 1.5}])");
        bool failed = false;
        try {
            test::waitFor(
                m_client->render(request, QStringLiteral("ffmpeg"), QString(), 0, options));
        } catch (const RenderException&) {
            failed = true;
        }
        QDir(blocker).removeRecursively();
        QCOMPARE(failed, fails);
        QStringList files = QDir(dir).entryList(QDir::Files, QDir::Name);
        files.removeAll(RenderLock::fileName());
        QCOMPARE(files, left);
    }

    // A scene's video, searched on a Pexels-like server and downloaded into the video cache,
    // fills the frame under the card, muted, played again behind a scene longer than it, and
    // the video lasts the scene, not the clip.
    void aSearchedVideoPlaysUnderTheCard() {
        // A square clip of 2 s whose ramp moves across the whole picture every frame.
        const QString clip = m_stores->env.root() + QStringLiteral("/clip.mp4");
        QCOMPARE(test::waitFor(m_runner.run(QStringLiteral("ffmpeg"),
                                            {"-v", "error", "-y", "-f", "lavfi", "-i",
                                             "nullsrc=s=240x240:r=30,geq=lum='mod(4*X+16*N,256)':"
                                             "cb=128:cr=128",
                                             "-t", "2", "-pix_fmt", "yuv420p", clip}))
                     .exitCode,
                 0);
        test::PexelsStandIn pexels(clip);
        const QString searched = pexels.searched(m_stores->preferences, m_stores->secrets);
        QVERIFY(searched.startsWith(m_stores->env.cacheHome()));
        Json request = Json::parse(R"([{"title": "Sea", "headline": "", "seconds": 3.5}])");
        request[0]["videoUrl"] = searched.toStdString();
        const RenderResult result =
            test::waitFor(m_client->render(request, QStringLiteral("ffmpeg"), QString()));
        QVERIFY(std::abs(probe(m_runner, result.path).duration - 3.5) < 0.1);
        // Small grey frames of the whole picture: 0.8 s and 1.3 s in, and 0.8 s into the
        // clip's second play.
        const auto grey = [&](double at) {
            const QString out = m_stores->env.root() + QStringLiteral("/f%1.gray").arg(at);
            test::waitFor(m_runner.run(QStringLiteral("ffmpeg"),
                                       {"-v", "error", "-y", "-ss", QString::number(at), "-i",
                                        result.path, "-vf", "scale=160:90", "-frames:v", "1",
                                        "-pix_fmt", "gray", "-f", "rawvideo", out}));
            return readAll(out);
        };
        const QByteArray first = grey(0.8);
        const QByteArray moved = grey(1.3);
        const QByteArray again = grey(2.8);
        QCOMPARE(first.size(), 160 * 90);
        QCOMPARE(moved.size(), first.size());
        QCOMPARE(again.size(), first.size());
        // Mean difference over the columns [from, to).
        const auto mean = [](const QByteArray& a, const QByteArray& b, int from, int to) {
            double sum = 0;
            for (int y = 0; y < 90; ++y)
                for (int x = from; x < to; ++x)
                    sum += qAbs(int(uchar(a[y * 160 + x])) - int(uchar(b[y * 160 + x])));
            return sum / (90.0 * (to - from));
        };
        QVERIFY2(mean(first, moved, 0, 160) > 1,
                 qPrintable(QString::number(mean(first, moved, 0, 160))));
        QVERIFY2(mean(first, again, 0, 160) < 0.6,
                 qPrintable(QString::number(mean(first, again, 0, 160))));
        // Scaled to cover: the clip moves at the frame's left and right edges too, where a
        // letterboxed square would leave still bars.
        const double edges = (mean(first, moved, 0, 10) + mean(first, moved, 150, 160)) / 2;
        QVERIFY2(edges > 1, qPrintable(QString::number(edges)));
    }

    void aFailingClipReportsTheErrorTail() {
        // A folder where the clip should go makes FFmpeg fail to write it.
        const QString blocker = m_client->renderDir() + QStringLiteral("/clip_0.mp4");
        QVERIFY(QDir().mkpath(blocker));
        const Json request = Json::parse(R"([{"headline": "Oops", "seconds": 1.5}])");
        try {
            test::waitFor(m_client->render(request, QStringLiteral("ffmpeg"), QString()));
            QDir(blocker).removeRecursively();
            QFAIL("render succeeded");
        } catch (const RenderException& e) {
            QDir(blocker).removeRecursively();
            QVERIFY2(e.message().startsWith(QStringLiteral("ffmpeg failed: ")),
                     qPrintable(e.message()));
            QVERIFY(e.message().count(QLatin1Char('\n')) <= 2);
        }
    }

    void anAccentThatIsNoColourIsRefusedBeforeFfmpegRuns() {
        // A DecodeError, not FFmpeg's refusal: the request is checked before any clip is made.
        const Json request = Json::parse("[{\"headline\": \"Fine\", \"accent\": \"#F59E0B\"}, "
                                         "{\"headline\": \"Oops\", \"accent\": \"red\"}]");
        try {
            test::waitFor(m_client->render(request, QStringLiteral("ffmpeg"), QString()));
            QFAIL("render succeeded");
        } catch (const DecodeError& e) {
            QCOMPARE(e.message(),
                     QStringLiteral("scene 2: \"accent\" is not a colour (six hexadecimal digits "
                                    "RRGGBB)"));
        }
    }
};

QTEST_GUILESS_MAIN(TestRenderFfmpeg)
#include "tst_render_ffmpeg.moc"
