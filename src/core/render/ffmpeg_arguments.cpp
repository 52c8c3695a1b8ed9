/*
 * Builds the text and argument lists that ffmpeg is started with, without running a process or
 * touching a file. The escaping and number helpers turn values into text for filters, options and
 * concat lists. The encoder, colour and faststart functions return fragments that belong before an
 * output name, while the copy, concat and clip-decode functions return a whole command line apart
 * from the program's name. Each call computes its result from its parameters and constants alone,
 * so calls need no order among themselves.
 */
#include "ffmpeg_arguments.h"

#include <charconv>

namespace corvena::ffmpeg {

namespace {

// The set in special has to include the backslash itself, or an original backslash could not be
// told from an added one. Added backslashes are never rescanned, so one call escapes exactly one
// level.
QString backslashed(const QString& text, const QString& special) {
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (special.contains(c))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

// The GOP is counted in frames: 60 is two seconds at 30 fps, but one second at 60 fps.
const QStringList encoder{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-crf"),
                          QStringLiteral("20"), QStringLiteral("-preset"), QStringLiteral("medium"),
                          // A closed two-second GOP: players seek to any point quickly and video
                          // sites cut the upload where they like.
                          QStringLiteral("-g"), QStringLiteral("60"), QStringLiteral("-flags"),
                          QStringLiteral("+cgop"), QStringLiteral("-pix_fmt"),
                          QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                          // At the encoder's default 128k a limited mix came out up to 2 dB
                          // over its peak; 192k keeps the mastered ceiling.
                          QStringLiteral("-b:a"), QStringLiteral("192k")};

} // namespace

QString escapeOptionValue(const QString& value) {
    return backslashed(value, QStringLiteral("\\':"));
}

QString escapeFilterGraph(const QString& text) {
    return backslashed(text, QStringLiteral("\\'[],;"));
}

QString filterPath(const QString& path) {
    // The option level goes first because ffmpeg unescapes in reverse, graph then option. C:/a
    // becomes C\:/a, then C\\:/a; swapping the calls would give C\:/a, whose backslash the graph
    // parser consumes.
    return escapeFilterGraph(escapeOptionValue(path));
}

QString concatLine(const QString& path) {
    QString quoted = path;
    // Backslashes are literal inside the single quotes, so a quote has to close the string, stand
    // escaped, and reopen it.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QStringLiteral("file '") + quoted + QStringLiteral("'\n");
}

QString seconds(double value) {
    char buffer[64];
    // to_chars ignores the locale, so the separator is a point, and it writes no terminating zero,
    // so the length comes from result.ptr.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

QString fixed(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

QString tail(const QString& text) {
    const QString trimmed = text.trimmed();
    // Trimming comes first so that a final newline does not count as one of the three lines.
    const QStringList lines = trimmed.split(QLatin1Char('\n'));
    if (lines.size() > 3)
        return lines.mid(lines.size() - 3).join(QLatin1Char('\n'));
    return trimmed;
}

QStringList encoderArguments() {
    return encoder;
}

QStringList faststartArguments() {
    return {QStringLiteral("-movflags"), QStringLiteral("+faststart")};
}

QStringList colourArguments() {
    return {QStringLiteral("-colorspace"),      QStringLiteral("bt709"),
            QStringLiteral("-color_primaries"), QStringLiteral("bt709"),
            QStringLiteral("-color_trc"),       QStringLiteral("bt709"),
            QStringLiteral("-color_range"),     QStringLiteral("tv")};
}

QStringList copyArguments(const QString& input, const QString& output) {
    return {QStringLiteral("-hide_banner"),
            QStringLiteral("-y"),
            QStringLiteral("-i"),
            input,
            QStringLiteral("-c"),
            QStringLiteral("copy"),
            QStringLiteral("-movflags"),
            QStringLiteral("+faststart"),
            output};
}

// With -safe 0 the list may name absolute paths, which the concat demuxer otherwise rejects.
// Copied streams are not re-encoded, so the listed files need matching codecs and parameters.
QStringList concatArguments(const QString& listFile, const QString& output) {
    return {QStringLiteral("-hide_banner"),
            QStringLiteral("-y"),
            QStringLiteral("-f"),
            QStringLiteral("concat"),
            QStringLiteral("-safe"),
            QStringLiteral("0"),
            QStringLiteral("-i"),
            listFile,
            QStringLiteral("-c"),
            QStringLiteral("copy"),
            QStringLiteral("-movflags"),
            QStringLiteral("+faststart"),
            output};
}

} // namespace corvena::ffmpeg

namespace corvena::ffmpeg {

QStringList clipDecodeArguments(const QString& path, QSize size, int fps, int first, int count) {
    // A 1000x1000 source for a 1920x1080 frame is scaled to 1920x1920, then loses 420 rows at the
    // top and at the bottom.
    const QString w = QString::number(size.width());
    const QString h = QString::number(size.height());
    // Cover: scaled until both sides fill the frame, then the middle cut out.
    QString filters = QStringLiteral("fps=%1,scale=%2:%3:force_original_aspect_ratio=increase,"
                                     "crop=%2:%3,setsar=1")
                          .arg(fps)
                          .arg(w, h);
    // The trim follows the fps filter, so first counts output frames: 45 at 30 fps starts 1.5
    // seconds in. Skipped frames are still decoded, and setpts restarts the timestamps at zero.
    if (first > 0)
        filters += QStringLiteral(",trim=start_frame=%1,setpts=PTS-STARTPTS").arg(first);
    // The input loops endlessly, so -frames:v is what ends the run; a count of zero or less still
    // asks for one frame. The output has no headers: a reader splits it by size, 1920 x 1080 x 4 =
    // 8294400 bytes a frame.
    return {QStringLiteral("-nostdin"),
            QStringLiteral("-hide_banner"),
            QStringLiteral("-v"),
            QStringLiteral("error"),
            QStringLiteral("-threads"),
            QStringLiteral("2"), // a thread per core holds a 4K frame each: 370 MiB more at 15
            QStringLiteral("-stream_loop"),
            QStringLiteral("-1"), // a clip shorter than its scene plays again
            QStringLiteral("-i"),
            path,
            QStringLiteral("-map"),
            QStringLiteral("0:v:0"),
            QStringLiteral("-an"),
            QStringLiteral("-sn"),
            QStringLiteral("-dn"),
            QStringLiteral("-vf"),
            filters,
            QStringLiteral("-frames:v"),
            QString::number(std::max(1, count)),
            QStringLiteral("-f"),
            QStringLiteral("rawvideo"),
            QStringLiteral("-pix_fmt"),
            QStringLiteral("bgra"),
            QStringLiteral("pipe:1")};
}

} // namespace corvena::ffmpeg
