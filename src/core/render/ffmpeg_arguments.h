#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

// What every renderer passes to ffmpeg: the filter language's escaping, numbers as its
// options read them, the encoder's arguments every video shares, and the plain copies. The FFmpeg
// runtime's own command lines are in ffmpeg/.
namespace corvena::ffmpeg {

// FFmpeg's two levels of filter escaping: an option's value, then the whole filter graph.
QString escapeOptionValue(const QString& value);
QString escapeFilterGraph(const QString& text);
// A path as it must stand inside a filter option so that it reaches the filter unchanged.
QString filterPath(const QString& path);
// A line of a concat list: file '…' with each "'" written as '\''.
QString concatLine(const QString& path);

// The shortest decimal form that reads back as the same number, always with a fraction (4.0).
QString seconds(double value);
QString fixed(double value, int decimals);

// The last three lines of a tool's error output.
QString tail(const QString& text);

// The video encoder's and the audio codec's arguments every render uses.
QStringList encoderArguments();
// The BT.709 tags of video converted with BT.709's matrix.
QStringList colourArguments();
// The index at the front of a finished MP4, so players and sites start before the whole file
// has arrived.
QStringList faststartArguments();
// One file copied into another container, stream for stream, index at the front.
QStringList copyArguments(const QString& input, const QString& output);
// The files of a concat list played one after the other, streams copied.
QStringList concatArguments(const QString& listFile, const QString& output);

// A video file's frames from `first`, `count` of them, as the frames behind a scene are made
// wherever they are shown: muted, at `fps`, scaled to cover `size` and cut to it, looped when
// the file is shorter, raw BGRA (QImage's ARGB32 in memory on little-endian hosts) on standard
// output.
QStringList clipDecodeArguments(const QString& path, QSize size, int fps, int first, int count);

// Every clip's audio: this rate, two channels.
constexpr int clipSampleRate = 48000;

} // namespace corvena::ffmpeg
