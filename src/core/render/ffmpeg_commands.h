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
// The BT.709 tags of video converted with BT.709's matrix.
QStringList colourArguments();
// The index at the front of a finished MP4, so players and sites start before the whole file
// has arrived.
QStringList faststartArguments();
// How long the last scene fades to black; the fade starts 0.6 s before the end.
inline constexpr double fadeOutSeconds = 0.55;
// How long consecutive scenes cross-fade: half the shortest duration minus 0.05, within 0.1 and
// 0.5 seconds.
double crossfadeLength(const QList<double>& durations);
// What that is for every plan: a scene lasts at least 1.5 s. Known before the scenes are
// timed, so a narration can be placed clear of the crossfades.
inline constexpr double sceneCrossfade = 0.5;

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
    // Silence before the narration: a later scene's voice starts after the crossfade into it.
    double narrationLead = 0;
    QString output;
};

// Every clip's audio: this rate, two channels.
constexpr int clipSampleRate = 48000;

QString filterChain(const ClipSpec& clip);
QStringList clipArguments(const ClipSpec& clip);

// The crossfade join of two or more clips as one graph over all of them; total is the joined
// length. Renders join in pieces (segmented_join.h), whose pictures match this graph's; it
// stays as the reference they are measured against.
struct Join {
    QStringList arguments;
    QString graph; // the filter graph, also inside arguments after "-filter_complex"
    double total = 0;
};
Join crossfadeJoin(const QStringList& clips, const QList<double>& durations, const QString& output);
QStringList copyArguments(const QString& input, const QString& output);
QStringList concatArguments(const QString& listFile, const QString& output);

} // namespace corvena::ffmpeg
