#pragma once

#include <QString>
#include <QStringList>

#include <optional>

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

// "22d3ee", "#22d3ee" and "0x22d3ee" all become "0x22d3ee"; none gives "0x22D3EE".
QString normHex(const std::optional<QString>& accent);
// The last three lines of a tool's error output.
QString tail(const QString& text);

int headlineSize(const QString& type, const QString& headline);

// The video encoder's and the audio codec's arguments every render uses.
QStringList encoderArguments();
// How long consecutive scenes cross-fade: half the shortest duration minus 0.05, within 0.1 and
// 0.5 seconds.
double crossfadeLength(const QList<double>& durations);

// Everything one scene clip needs.
struct ClipSpec {
    bool first = false;
    bool last = false;
    QString type;
    QString title;
    QString headline;
    QString subtitle;
    QString accent; // normalised, 0xRRGGBB
    double duration = 1.5;
    QString font;
    QString kickerFile;
    QString headlineFile;
    QString subtitleFile;
    std::optional<QString> narration; // audio clip path
    QString output;
};

// Every clip's audio: this rate, two channels.
constexpr int clipSampleRate = 48000;

QString filterChain(const ClipSpec& clip);
QStringList clipArguments(const ClipSpec& clip);

// The crossfade join of two or more clips; total is the joined length.
struct Join {
    QStringList arguments;
    QString graph; // the filter graph, also inside arguments after "-filter_complex"
    double total = 0;
};
Join crossfadeJoin(const QStringList& clips, const QList<double>& durations, const QString& output);
// Has FFmpeg read the join's graph from a script file instead of one long argument.
void readGraphFrom(Join& join, const QString& scriptFile);
QStringList copyArguments(const QString& input, const QString& output);
QStringList concatArguments(const QString& listFile, const QString& output);

} // namespace corvena::ffmpeg
