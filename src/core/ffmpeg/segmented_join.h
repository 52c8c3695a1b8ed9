#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace corvena::ffmpeg {

// The crossfade join in pieces that each decode at most two clips, so its memory does not grow
// with the plan (one graph over every clip held about 0.45 GB more per scene). Each piece runs
// from the middle of one clip to the middle of the next, across their crossfade; the pieces'
// video is copied end to end, and the narration is joined in one audio-only pass that costs
// little. Frames land where the one-graph join puts them: scene k's crossfade starts at frame
// round(start_k × 30), and its audio, trimmed to the clip's length, starts at start_k.
struct SegmentedJoin {
    struct Piece {
        QStringList arguments; // an ffmpeg command line, video only
        QString output;
    };
    QList<Piece> pieces; // independent of each other, in the video's order
    QString list;        // the concat list of the pieces, each with its length in whole frames
    QString audioGraph;  // the narration's join, also inside finalArguments
    QStringList finalArguments;
    double crossfade = 0;
    double total = 0; // the joined length
    int frames = 0;   // the joined video's frames
};

// clips: two or more. piecePrefix: the pieces are piecePrefix + "N.mp4"; listFile: where the
// caller writes `list`. threads: x264's for each piece (encodeThreads); 0: its own default.
SegmentedJoin segmentedJoin(const QStringList& clips, const QList<double>& durations,
                            const QString& piecePrefix, const QString& listFile,
                            const QString& output, int threads = 0);

// Each clip's audio padded or trimmed to exactly its clip's length, then cross-faded: AAC rounds
// a clip's audio up to whole packets, which made the narration drift 25 ms a scene. inputBase is
// the input index of the first clip.
QString narrationJoinGraph(const QList<double>& durations, double crossfade, int inputBase);

// The join's last run writing the finished file: the pieces' video copied end to end from the
// list, and a finished sound (its input arguments) encoded under it, index at the front.
QStringList finishedJoinArguments(const QString& listFile, const QStringList& soundInput,
                                  const QString& output);

// Has FFmpeg read the graph after "-filter_complex" from a script file instead of one long
// argument (Linux refuses a single argument of 128 KiB).
void readFilterGraphFrom(QStringList& arguments, const QString& scriptFile);

} // namespace corvena::ffmpeg
