// The FFmpeg runtime's clip command, run by the real ffmpeg on two-second clips and looked at
// with ffprobe and the decoded frames and samples: what the clip holds, not how its command
// reads.
#include "ffmpeg/ffmpeg_commands.h"
#include "json/json_fields.h"
#include "platform/platform_profile.h"
#include "support/wait_for.h"
#include "tools/system_command_runner.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

using namespace corvena;

namespace {

constexpr int rate = 48000;

struct Streams {
    Json video;
    Json audio;
};

// A stream's field as text, whether ffprobe gives it as a string or a number.
QString field(const Json& stream, const char* name) {
    if (!stream.is_object() || !stream.contains(name))
        return {};
    const Json& value = stream[name];
    return QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
}

// The largest difference of a pixel's channels from colour's (0xRRGGBB).
int distance(const QByteArray& pixels, qsizetype at, quint32 colour) {
    int off = 0;
    for (int channel = 0; channel < 3; ++channel)
        off = std::max(off, std::abs(int(uchar(pixels[at + channel])) -
                                     int((colour >> (16 - 8 * channel)) & 0xff)));
    return off;
}

// How many of the pixels are within 24 of colour in every channel.
int near(const QByteArray& pixels, quint32 colour) {
    int count = 0;
    for (qsizetype at = 0; at + 3 <= pixels.size(); at += 3)
        count += distance(pixels, at, colour) <= 24 ? 1 : 0;
    return count;
}

constexpr quint32 accent = 0x22d3ee; // the scenes' accent here
constexpr quint32 light = 0xe2e8f0;  // the headline's colour on cards other than statistics

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestFfmpegCommands : public QObject {
    Q_OBJECT

private:
    SystemCommandRunner m_runner;
    QTemporaryDir m_dir;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    CommandResult run(const QString& program, const QStringList& arguments) {
        return test::waitFor(m_runner.run(program, arguments), std::chrono::minutes(2));
    }

    Streams probe(const QString& file) {
        const CommandResult result =
            run(QStringLiteral("ffprobe"),
                {"-v", "error", "-count_frames", "-show_streams", "-of", "json", file});
        const Json info = Json::parse(result.stdoutText.toStdString());
        Streams streams;
        for (const Json& stream : info["streams"])
            (stream["codec_type"] == "video" ? streams.video : streams.audio) = stream;
        return streams;
    }

    // The mean 8-bit grey of a band above the text, frame by frame.
    QList<int> backgroundLevels(const QString& file) {
        const QString grey = path(QStringLiteral("band.gray"));
        run(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-i", file, "-vf",
                                       "crop=192:54:864:280,format=gray", "-f", "rawvideo", grey});
        const QByteArray bytes = readAll(grey);
        constexpr int band = 192 * 54;
        QList<int> levels;
        for (qsizetype at = 0; at + band <= bytes.size(); at += band) {
            qint64 sum = 0;
            for (qsizetype i = at; i < at + band; ++i)
                sum += uchar(bytes[i]);
            levels << int(sum / band);
        }
        return levels;
    }

    // The pixels of a part of the frame after a second (crop=w:h:x:y), as a BT.709 player
    // shows them: RGB, three bytes each.
    QByteArray pixelsAt(const QString& file, const QString& crop) {
        const QString rgb = path(QStringLiteral("part.rgb"));
        run(QStringLiteral("ffmpeg"),
            {"-v", "error", "-y", "-ss", "1.0", "-i", file, "-frames:v", "1", "-vf",
             QStringLiteral("crop=%1,scale=in_color_matrix=bt709:in_range=tv,format=rgb24")
                 .arg(crop),
             "-f", "rawvideo", rgb});
        return readAll(rgb);
    }

    // The clip's sound as mono samples.
    QList<float> samples(const QString& file) {
        const QString raw = path(QStringLiteral("sound.f32"));
        run(QStringLiteral("ffmpeg"),
            {"-v", "error", "-y", "-i", file, "-map", "0:a", "-ac", "1", "-f", "f32le", raw});
        const QByteArray bytes = readAll(raw);
        QList<float> values(bytes.size() / qsizetype(sizeof(float)));
        std::memcpy(values.data(), bytes.constData(), size_t(values.size()) * sizeof(float));
        return values;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // A voice as espeak-ng gives it: 22,050 Hz mono, shorter than the clip.
        QCOMPARE(run(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i",
                                                "sine=f=440:sample_rate=22050:duration=0.3", "-ac",
                                                "1", path(QStringLiteral("voice.wav"))})
                     .exitCode,
                 0);
    }

    void aClipIsItsSceneForItsLength_data() {
        QTest::addColumn<bool>("first");
        QTest::addColumn<bool>("last");
        QTest::addColumn<bool>("narrated");
        QTest::addColumn<double>("lead");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("headline");
        QTest::newRow("the only scene, a narrated statistic")
            << true << true << true << 0.0 << "stat_card"
            << "8.1B";
        QTest::newRow("a middle scene without words")
            << false << false << false << 0.0 << "text_card"
            << "";
        QTest::newRow("a later scene's voice after the crossfade into it")
            << false << false << true << 0.5 << "text_card"
            << "";
        QTest::newRow("the last scene, a headline") << false << true << false << 0.0 << "text_card"
                                                    << "Bees";
    }
    void aClipIsItsSceneForItsLength() {
        QFETCH(bool, first);
        QFETCH(bool, last);
        QFETCH(bool, narrated);
        QFETCH(double, lead);
        QFETCH(QString, type);
        QFETCH(QString, headline);
        ffmpeg::ClipSpec clip;
        clip.first = first;
        clip.last = last;
        clip.type = type;
        clip.headline = headline;
        clip.accent = QStringLiteral("0x22d3ee");
        clip.duration = 2;
        for (const QString& candidate : PlatformProfile::host().fontCandidates())
            if (clip.font.isEmpty() && QFileInfo(candidate).isFile())
                clip.font = candidate;
        QFile text(path(QStringLiteral("head.txt")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write(headline.toUtf8());
        text.close();
        clip.headlineFile = text.fileName();
        if (narrated)
            clip.narration = path(QStringLiteral("voice.wav"));
        clip.narrationLead = lead;
        clip.output = path(QStringLiteral("clip.mp4"));
        const CommandResult made = run(QStringLiteral("ffmpeg"), ffmpeg::clipArguments(clip));
        QVERIFY2(made.exitCode == 0, qPrintable(ffmpeg::tail(made.stderrText)));

        // Full HD at 30 frames a second, H.264 in 4:2:0 tagged BT.709, AAC at 48 kHz stereo,
        // both streams as long as the scene.
        const Streams streams = probe(clip.output);
        QCOMPARE(field(streams.video, "codec_name"), QStringLiteral("h264"));
        QCOMPARE(field(streams.video, "width"), QStringLiteral("1920"));
        QCOMPARE(field(streams.video, "height"), QStringLiteral("1080"));
        QCOMPARE(field(streams.video, "pix_fmt"), QStringLiteral("yuv420p"));
        QCOMPARE(field(streams.video, "color_space"), QStringLiteral("bt709"));
        QCOMPARE(field(streams.video, "r_frame_rate"), QStringLiteral("30/1"));
        QCOMPARE(field(streams.video, "nb_read_frames"), QStringLiteral("60"));
        QCOMPARE(field(streams.audio, "codec_name"), QStringLiteral("aac"));
        QCOMPARE(field(streams.audio, "sample_rate"), QStringLiteral("48000"));
        QCOMPARE(field(streams.audio, "channels"), QStringLiteral("2"));
        const QList<float> sound = samples(clip.output);
        QVERIFY2(std::abs(double(sound.size()) / rate - 2) < 0.03,
                 qPrintable(QString::number(double(sound.size()) / rate)));

        // The voice starts after its lead; a scene without one is silent.
        const auto onset = std::find_if(sound.cbegin(), sound.cend(),
                                        [](float value) { return std::abs(value) > 0.01f; });
        if (narrated) {
            QVERIFY(onset != sound.cend());
            const double heard = double(onset - sound.cbegin()) / rate;
            QVERIFY2(std::abs(heard - lead) < 0.03, qPrintable(QString::number(heard)));
        } else {
            QVERIFY(onset == sound.cend());
        }

        // The first scene fades in from black and the last fades out to black; the others
        // begin and end on their background.
        const QList<int> levels = backgroundLevels(clip.output);
        QCOMPARE(levels.size(), 60);
        const int background = levels[30];
        QVERIFY2(background >= 21, qPrintable(QString::number(background)));
        QCOMPARE(levels.first() <= 17, first);
        QCOMPARE(levels.last() <= 17, last);
        if (!first)
            QVERIFY(std::abs(levels.first() - background) <= 2);
        if (!last)
            QVERIFY(std::abs(levels.last() - background) <= 2);

        // Over a headline, a bar in the scene's accent, #22d3ee (34, 211, 238); a statistic's
        // headline in the accent too, any other in light grey.
        const QByteArray bar = pixelsAt(clip.output, QStringLiteral("2:2:959:434"));
        QCOMPARE(bar.size(), 12);
        QVERIFY2((distance(bar, 0, accent) <= 8) == !headline.isEmpty(),
                 qPrintable(QStringLiteral("(%1, %2, %3)")
                                .arg(uchar(bar[0]))
                                .arg(uchar(bar[1]))
                                .arg(uchar(bar[2]))));
        const QByteArray band = pixelsAt(clip.output, QStringLiteral("1920:130:0:480"));
        const bool statistic = type == QLatin1String("stat_card") && !headline.isEmpty();
        const bool plain = type != QLatin1String("stat_card") && !headline.isEmpty();
        QVERIFY2((near(band, accent) > 500) == statistic,
                 qPrintable(QString::number(near(band, accent))));
        QVERIFY2((near(band, light) > 500) == plain,
                 qPrintable(QString::number(near(band, light))));
    }

    void headlinesShrinkWithTheirLength_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("characters");
        QTest::addColumn<int>("size");
        QTest::newRow("16 characters") << "text_card" << 16 << 98;
        QTest::newRow("17 characters") << "text_card" << 17 << 84;
        QTest::newRow("26 characters") << "text_card" << 26 << 84;
        QTest::newRow("27 characters") << "text_card" << 27 << 62;
        QTest::newRow("a statistic, however long") << "stat_card" << 40 << 124;
    }
    void headlinesShrinkWithTheirLength() {
        QFETCH(QString, type);
        QFETCH(int, characters);
        QFETCH(int, size);
        QCOMPARE(ffmpeg::headlineSize(type, QString(characters, QLatin1Char('x'))), size);
    }
};

QTEST_GUILESS_MAIN(TestFfmpegCommands)
#include "tst_ffmpeg_commands.moc"
