#include "segmented_join.h"

#include "ffmpeg_commands.h"

#include <cmath>

namespace corvena::ffmpeg {

namespace {

constexpr int fps = 30;

QStringList videoEncoder(int threads) {
    QStringList arguments = encoderArguments();
    const qsizetype audio = arguments.indexOf(QStringLiteral("-c:a"));
    if (audio >= 0)
        arguments.remove(audio, 2);
    return arguments << threadArguments(threads) << colourArguments() << QStringLiteral("-an");
}

} // namespace

QString narrationJoinGraph(const QList<double>& durations, double crossfade, int inputBase) {
    QStringList filters;
    for (qsizetype j = 0; j < durations.size(); ++j) {
        const QString length = seconds(durations[j]);
        filters << QStringLiteral("[%1:a]apad=whole_dur=%2,atrim=duration=%2[s%3]")
                       .arg(QString::number(inputBase + j), length, QString::number(j));
    }
    QString last = QStringLiteral("s0");
    for (qsizetype j = 1; j < durations.size(); ++j) {
        const QString joined = QStringLiteral("x%1").arg(j);
        filters << QStringLiteral("[%1][s%2]acrossfade=d=%3[%4]")
                       .arg(last, QString::number(j), fixed(crossfade, 3), joined);
        last = joined;
    }
    filters << QStringLiteral("[%1]anull[audio]").arg(last);
    return filters.join(QLatin1Char(';'));
}

SegmentedJoin segmentedJoin(const QStringList& clips, const QList<double>& durations,
                            const QString& piecePrefix, const QString& listFile,
                            const QString& output, int threads) {
    SegmentedJoin join;
    const qsizetype n = clips.size();
    const double d = timing::crossfadeLength(durations);
    join.crossfade = d;
    // starts[k]: where scene k's crossfade in begins, in frames; middles[k]: the frame of clip k
    // where its piece ends and the next begins, in its steady part (a clip lasts at least
    // 1.5 s and each crossfade 0.5 s at most).
    QList<qint64> starts;
    QList<qint64> middles;
    double start = 0;
    for (qsizetype k = 0; k < n; ++k) {
        starts << std::llround(start * fps);
        middles << std::llround(durations[k] * fps / 2);
        start += durations[k] - d;
    }
    join.total = start + d;
    // A clip of D seconds holds round(D × 30) frames.
    join.frames = int(starts.last() + std::llround(durations.last() * fps));

    const QStringList encoder = videoEncoder(threads);
    for (qsizetype k = 0; k < n; ++k) {
        SegmentedJoin::Piece piece;
        piece.output = piecePrefix + QString::number(k) + QStringLiteral(".mp4");
        piece.arguments << QStringLiteral("-hide_banner") << QStringLiteral("-y");
        QString graph;
        if (k == 0) {
            piece.arguments << QStringLiteral("-i") << clips[0];
            graph = QStringLiteral("[0:v]trim=end_frame=%1,setpts=PTS-STARTPTS[v]").arg(middles[0]);
        } else {
            piece.arguments << QStringLiteral("-i") << clips[k - 1] << QStringLiteral("-i")
                            << clips[k];
            // The crossfade starts at frame `into` of this piece; half a frame earlier in
            // seconds, so the comparison with each frame's time cannot round the wrong way.
            const qint64 into = starts[k] - starts[k - 1] - middles[k - 1];
            const QString endOfB =
                k + 1 < n ? QStringLiteral("trim=end_frame=%1,").arg(middles[k]) : QString();
            // Two cloned frames keep the outgoing clip long enough when its length rounded
            // down; xfade drops what is left after the crossfade.
            graph = QStringLiteral("[0:v]trim=start_frame=%1,setpts=PTS-STARTPTS,"
                                   "tpad=stop_mode=clone:stop=2[a];"
                                   "[1:v]%2setpts=PTS-STARTPTS[b];"
                                   "[a][b]xfade=transition=fade:duration=%3:offset=%4[v]")
                        .arg(QString::number(middles[k - 1]), endOfB, fixed(d, 3),
                             fixed((double(into) - 0.5) / fps, 4));
        }
        piece.arguments << QStringLiteral("-filter_complex") << graph << QStringLiteral("-map")
                        << QStringLiteral("[v]") << encoder << piece.output;
        // Each piece's length said in whole frames: from the pieces' own ends the concat would
        // offset the next by a few ticks more than a frame (0.3 to 0.7 ms), and the file would
        // play at a variable rate across each join.
        const qint64 from = k == 0 ? 0 : starts[k - 1] + middles[k - 1];
        const qint64 to = k + 1 < n ? starts[k] + middles[k] : qint64(join.frames);
        join.list += concatLine(piece.output) +
                     QStringLiteral("duration %1\n").arg(seconds(double(to - from) / fps));
        join.pieces << piece;
    }

    join.audioGraph = narrationJoinGraph(durations, d, 1);
    join.finalArguments << QStringLiteral("-hide_banner") << QStringLiteral("-y")
                        << QStringLiteral("-f") << QStringLiteral("concat")
                        << QStringLiteral("-safe") << QStringLiteral("0") << QStringLiteral("-i")
                        << listFile;
    for (const QString& clip : clips)
        join.finalArguments << QStringLiteral("-i") << clip;
    join.finalArguments << QStringLiteral("-filter_complex") << join.audioGraph
                        << QStringLiteral("-map") << QStringLiteral("0:v:0")
                        << QStringLiteral("-map") << QStringLiteral("[audio]")
                        << QStringLiteral("-c:v") << QStringLiteral("copy")
                        << QStringLiteral("-c:a") << QStringLiteral("aac") << faststartArguments()
                        << output;
    return join;
}

QStringList finishedJoinArguments(const QString& listFile, const QStringList& soundInput,
                                  const QString& output) {
    QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-y"),
                          QStringLiteral("-f"),           QStringLiteral("concat"),
                          QStringLiteral("-safe"),        QStringLiteral("0"),
                          QStringLiteral("-i"),           listFile};
    QStringList audio = encoderArguments();
    audio = audio.mid(audio.indexOf(QStringLiteral("-c:a")));
    arguments << soundInput << QStringLiteral("-map") << QStringLiteral("0:v:0")
              << QStringLiteral("-map") << QStringLiteral("1:a:0") << QStringLiteral("-c:v")
              << QStringLiteral("copy") << audio << QStringLiteral("-ar")
              << QString::number(clipSampleRate) << QStringLiteral("-ac") << QStringLiteral("2")
              << faststartArguments() << output;
    return arguments;
}

void readFilterGraphFrom(QStringList& arguments, const QString& scriptFile) {
    const qsizetype at = arguments.indexOf(QStringLiteral("-filter_complex"));
    if (at < 0 || at + 1 >= arguments.size())
        return;
    arguments[at] = QStringLiteral("-filter_complex_script");
    arguments[at + 1] = scriptFile;
}

} // namespace corvena::ffmpeg
