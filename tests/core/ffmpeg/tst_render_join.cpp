// The crossfade join measured on small clips made with the real ffmpeg: each clip shows one white
// frame and starts a tone at the same instant, so the joined file shows whether pictures and
// sound still meet at every scene.
#include "ffmpeg/ffmpeg_commands.h"
#include "ffmpeg/segmented_join.h"
#include "support/wait_for.h"
#include "tools/system_command_runner.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace corvena;

namespace {

// The white frame and the tone's start, in frames of each clip: after the crossfade into it.
constexpr int markFrame = 20;

// What one decoded video showed. The two lists are filled independently, whiteFrames from the
// pictures and onsets from the sound, and entry k of each belongs to scene k only when both hold
// one entry per scene, so callers compare the sizes before indexing.
struct Marks {
    QList<int> whiteFrames; // indexes of the frames that are mostly white
    QList<double> onsets;   // where each tone starts, in seconds
    int frames = 0;
    double audioSeconds = 0;
};

} // namespace

// The join tests build real files in m_dir and need ffmpeg and ffprobe to be runnable by name. The
// later tests only inspect the arguments and totals that are computed, so they run no process.
class TestRenderJoin : public QObject {
    Q_OBJECT

private:
    SystemCommandRunner m_runner;
    QTemporaryDir m_dir;

    // Blocks until the process ends, so each step finds the files of the step before. The exit
    // code is left to the caller: runJoin fails on it, makeClip only warns.
    CommandResult ffmpeg(const QStringList& arguments) {
        return test::waitFor(m_runner.run(QStringLiteral("ffmpeg"), arguments));
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // A clip like the render's own: H.264 and AAC at 44.1 kHz, with a narration padded to its
    // length and cut by -t.
    QString makeClip(int index, double seconds) {
        const QString out = path(QStringLiteral("clip_%1.mp4").arg(index));
        // The delay is in samples, as the S suffix says: 20 * 44100 / 30 = 29400, exactly the time
        // of frame 20 (0.667 s). The quotes around eq(n,20) keep its comma from ending the filter.
        // The 0.2 s tone is over at 0.867 s, before a half-second crossfade out of the shortest
        // clip (1.5 s) would begin at 1.0 s.
        const QString marks =
            QStringLiteral("[0:v]drawbox=enable='eq(n,%1)':x=0:y=0:w=iw:h=ih:color=white:t=fill,"
                           "format=yuv420p[v];[1:a]adelay=delays=%2S:all=1,apad[a]")
                .arg(markFrame)
                .arg(markFrame * 44100 / 30);
        QStringList arguments{"-hide_banner",
                              "-v",
                              "error",
                              "-y",
                              "-f",
                              "lavfi",
                              "-i",
                              QStringLiteral("color=c=black:s=160x90:rate=30:duration=") +
                                  ffmpeg::seconds(seconds),
                              "-f",
                              "lavfi",
                              "-i",
                              "sine=f=880:sample_rate=44100:duration=0.2",
                              "-filter_complex",
                              marks,
                              "-map",
                              "[v]",
                              "-map",
                              "[a]"};
        // apad makes the sound endless, so -t is what ends the audio. It has to stand before the
        // output name to apply to that file.
        arguments << ffmpeg::encoderArguments() << "-t" << ffmpeg::seconds(seconds) << out;
        const CommandResult made = ffmpeg(arguments);
        // A failed clip does not stop the test here, since a QVERIFY would need a void function.
        // The warning keeps ffmpeg's own message, and the join that reads the clip then fails.
        if (made.exitCode != 0)
            qWarning("%s", qPrintable(made.stderrText));
        return out;
    }

    // Decodes the video three ways: raw pictures for the white frames, a silence filter for the
    // tones, and ffprobe for the audio length. The intermediate picture file is overwritten by
    // each call.
    Marks measure(const QString& video) {
        Marks marks;
        const QString grey = path(QStringLiteral("frames.gray"));
        ffmpeg({"-hide_banner", "-v", "error", "-y", "-i", video, "-vf", "scale=4:4,format=gray",
                "-f", "rawvideo", grey});
        QFile file(grey);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            // A 4x4 grey picture is 16 bytes, one per pixel, so the file size gives the frame
            // count and frame n starts at byte 16 * n. If the file can't be opened, the count
            // stays 0 and the caller's comparisons fail.
            marks.frames = int(bytes.size() / 16);
            for (int frame = 0; frame < marks.frames; ++frame) {
                int sum = 0;
                for (int i = 0; i < 16; ++i)
                    sum += uchar(bytes[frame * 16 + i]);
                // The mean must exceed 200 of 255, which a fully white frame passes and a black
                // one doesn't. The cast to uchar matters because a plain char may be signed, and
                // white would then add -1.
                if (sum / 16 > 200)
                    marks.whiteFrames << frame;
            }
        }
        // The filter reports through ffmpeg's log at info level, so this call must not lower the
        // level to error as the others do. A tone starts where a silence ends, which is why
        // silence_end is the onset.
        const CommandResult silence =
            ffmpeg({"-hide_banner", "-nostats", "-i", video, "-vn", "-af",
                    "silencedetect=noise=-30dB:d=0.05", "-f", "null", "-"});
        static const QRegularExpression end(QStringLiteral("silence_end: ([0-9.]+)"));
        for (const auto& match : end.globalMatch(silence.stderrText))
            marks.onsets << match.captured(1).toDouble();
        // The length must be known before the loop below, which drops onsets lying within 0.05 s
        // of the end of the audio.
        const CommandResult probe = test::waitFor(m_runner.run(
            QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                        "stream=duration", "-of", "csv=p=0", video}));
        marks.audioSeconds = probe.stdoutText.trimmed().toDouble();
        // Silence that lasts to the end is reported as ending there too.
        while (!marks.onsets.isEmpty() && marks.onsets.last() > marks.audioSeconds - 0.05)
            marks.onsets.removeLast();
        return marks;
    }

    // The order is fixed: every piece is made first, then the list is written, then the final
    // command runs. A QVERIFY2 here returns only from this helper, so the caller has to ask
    // currentTestFailed() before going on.
    void runJoin(const ffmpeg::SegmentedJoin& join, const QString& listFile) {
        for (const ffmpeg::SegmentedJoin::Piece& piece : join.pieces) {
            const CommandResult result = ffmpeg(piece.arguments);
            QVERIFY2(result.exitCode == 0, qPrintable(ffmpeg::tail(result.stderrText)));
        }
        QFile list(listFile);
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write(join.list.toUtf8());
        // Closing flushes the buffered text, so that another process can read the whole list from
        // disk.
        list.close();
        const CommandResult result = ffmpeg(join.finalArguments);
        QVERIFY2(result.exitCode == 0, qPrintable(ffmpeg::tail(result.stderrText)));
    }

private Q_SLOTS:
    // Qt Test runs no test function when this one fails, so the others may use m_dir unchecked.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void everySceneKeepsItsSoundWithItsPictures() {
        // Lengths that fall between frames, as narrated lengths do.
        const QList<double> durations{1.5, 1.7333, 2.0167, 1.61, 2.41, 1.55, 1.8049};
        QStringList clips;
        for (int i = 0; i < durations.size(); ++i)
            clips << makeClip(i, durations[i]);

        const QString listFile = path(QStringLiteral("pieces.txt"));
        const QString output = path(QStringLiteral("joined.mp4"));
        // This only plans the work: it returns the arguments and the list text, and runJoin
        // carries them out. One piece is expected per clip, each opening at most two inputs
        // however many scenes there are.
        const ffmpeg::SegmentedJoin join = ffmpeg::segmentedJoin(
            clips, durations, path(QStringLiteral("piece_")), listFile, output);
        QCOMPARE(join.pieces.size(), durations.size());
        for (const ffmpeg::SegmentedJoin::Piece& piece : join.pieces)
            QVERIFY(piece.arguments.count(QStringLiteral("-i")) <= 2); // bounded memory
        runJoin(join, listFile);
        if (QTest::currentTestFailed())
            return;
        const Marks joined = measure(output);
        QCOMPARE(joined.frames, join.frames);
        // A constant frame rate: every frame lasts 1/30 s, across the joins too.
        const CommandResult steps = test::waitFor(m_runner.run(
            QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v", "-show_entries",
                                        "packet=pts", "-of", "csv=p=0", output}));
        QList<qint64> pts;
        for (const QString& line : steps.stdoutText.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            pts << line.trimmed().toLongLong();
        // Packets come in decoding order, which differs from display order when the encoder uses
        // B-frames, so the times are sorted before the gaps are taken. One distinct gap means a
        // constant rate; an empty probe gives no gap and fails as well.
        std::sort(pts.begin(), pts.end());
        QSet<qint64> intervals;
        for (qsizetype i = 1; i < pts.size(); ++i)
            intervals << pts[i] - pts[i - 1];
        QCOMPARE(intervals.size(), 1);
        QVERIFY2(qAbs(joined.audioSeconds - double(joined.frames) / 30) < 1.0 / 30,
                 qPrintable(QStringLiteral("audio %1 s, video %2 frames")
                                .arg(joined.audioSeconds)
                                .arg(joined.frames)));
        // Exactly one white frame and one tone per scene. These comparisons also keep the indexing
        // in the loop below within both lists.
        QCOMPARE(joined.whiteFrames.size(), durations.size());
        QCOMPARE(joined.onsets.size(), durations.size());
        // start is summed from the exact durations, not from the measured file, so drift shows up
        // as a growing error. With a crossfade of 0.5 s, scene 1 starts at 1.5 - 0.5 = 1.0 s and
        // its tone is due at 1.667 s.
        double start = 0;
        for (int k = 0; k < durations.size(); ++k) {
            const double seen = double(joined.whiteFrames[k]) / 30;
            const double heard = joined.onsets[k];
            // Each scene's tone starts where its clip does in the join, and with its picture.
            QVERIFY2(qAbs(heard - (start + double(markFrame) / 30)) < 0.01,
                     qPrintable(QStringLiteral("scene %1 heard at %2").arg(k).arg(heard)));
            // The picture gets a wider tolerance than the sound because it can only change on a
            // frame: one frame plus 5 ms.
            QVERIFY2(
                qAbs(heard - seen) <= 1.0 / 30 + 0.005,
                qPrintable(
                    QStringLiteral("scene %1: seen %2 s, heard %3 s").arg(k).arg(seen).arg(heard)));
            start += durations[k] - join.crossfade;
        }

        // The pictures are those of one crossfade graph over every clip, within the frame that
        // graph loses by starting each crossfade on the frame after its time, not the nearest.
        const QString whole = path(QStringLiteral("whole.mp4"));
        const ffmpeg::Join reference = ffmpeg::crossfadeJoin(clips, durations, whole);
        const CommandResult result = ffmpeg(reference.arguments);
        QVERIFY2(result.exitCode == 0, qPrintable(ffmpeg::tail(result.stderrText)));
        const Marks one = measure(whole);
        QCOMPARE(joined.whiteFrames.size(), one.whiteFrames.size());
        for (int k = 0; k < one.whiteFrames.size(); ++k)
            QVERIFY(qAbs(joined.whiteFrames[k] - one.whiteFrames[k]) <= 1);
        QVERIFY(qAbs(joined.frames - one.frames) <= 1);
    }

    // Each cut crossfades for half a second.
    void theJoinLastsItsScenesLessTheirCrossfades_data() {
        QTest::addColumn<QList<double>>("durations");
        QTest::addColumn<double>("total");
        // Three scenes have two cuts: 4 + 5 + 6 - 2 * 0.5 = 14. Two scenes have one: 4 + 4 - 0.5 =
        // 7.5.
        QTest::newRow("three scenes") << QList<double>{4, 5, 6} << 14.0;
        QTest::newRow("two scenes") << QList<double>{4, 4} << 7.5;
    }
    void theJoinLastsItsScenesLessTheirCrossfades() {
        QFETCH(QList<double>, durations);
        QFETCH(double, total);
        QStringList clips;
        // No such files are made; the total has to follow from the durations alone.
        for (qsizetype i = 0; i < durations.size(); ++i)
            clips << QStringLiteral("clip_%1.mp4").arg(i);
        QCOMPARE(ffmpeg::crossfadeJoin(clips, durations, QStringLiteral("out.mp4")).total, total);
    }

    // The last argument is the index of the first narration input, hence [1:a] and [2:a]. Padding
    // lengthens a short narration and trimming cuts a long one, so each lasts exactly its clip's
    // duration before the crossfade.
    void narrationGraphTrimsEachClip() {
        QCOMPARE(ffmpeg::narrationJoinGraph({2.0, 1.5}, 0.5, 1),
                 QStringLiteral("[1:a]apad=whole_dur=2.0,atrim=duration=2.0[s0];"
                                "[2:a]apad=whole_dur=1.5,atrim=duration=1.5[s1];"
                                "[s0][s1]acrossfade=d=0.500[x1];[x1]anull[audio]"));
        QStringList arguments{"-i", "a", "-filter_complex", "graph", "out"};
        // The list is changed in place: the option and its value are swapped for the script form,
        // and the arguments around them keep their positions.
        ffmpeg::readFilterGraphFrom(arguments, QStringLiteral("g.txt"));
        QCOMPARE(arguments, (QStringList{"-i", "a", "-filter_complex_script", "g.txt", "out"}));
    }
};

QTEST_GUILESS_MAIN(TestRenderJoin)
#include "tst_render_join.moc"
