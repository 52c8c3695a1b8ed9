/*
 * Turns timed cues into SubRip and WebVTT text and saves that text beside a video. Each format
 * escapes the caption text in its own way, but both take their times from the same rounding to
 * milliseconds, so the two files agree on every boundary. Writing expects format names already
 * normalised, as the list parser returns them: any name other than "srt" gets WebVTT content.
 */
#include "caption_writer.h"

#include "platform/errors.h"

#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace corvena {

namespace {

constexpr QChar wordJoiner(0x2060);

// Both files carry times in whole milliseconds; each boundary is rounded once, so a cue
// ends exactly where the next begins when they touch.
qint64 milliseconds(double seconds) {
    // A negative time becomes 0, since the timestamps have no sign. 1.2346 s is 1234.6 ms and
    // becomes 1235.
    return std::max<qint64>(0, std::llround(seconds * 1000));
}

} // namespace

QString CaptionWriter::timestamp(double seconds, QChar separator) {
    const qint64 ms = milliseconds(seconds);
    // 3661.25 s is 3661250 ms, which splits into 1, 1, 1 and 250 and reads 01:01:01,250 with a
    // comma. Hours are not wrapped, so from 100 hours on they take three digits.
    return QStringLiteral("%1:%2:%3%4%5")
        .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
        .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(separator)
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

QString CaptionWriter::srtText(const QString& text) {
    QString escaped;
    escaped.reserve(text.size() + 4);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        escaped += c;
        // The arrow is looked for in the source text at its first hyphen, so the joiner lands
        // between the two hyphens and the three characters never stand together in the result.
        if (c == QLatin1Char('<') || c == QLatin1Char('{') ||
            (c == QLatin1Char('-') && text.mid(i, 3) == QLatin1String("-->")))
            escaped += wordJoiner;
    }
    return escaped;
}

QString CaptionWriter::webVttText(const QString& text) {
    QString escaped;
    escaped.reserve(text.size() + 8);
    // One pass over the source characters keeps the "&" of an entity just written from being
    // escaped again, which chained replacements could do.
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            escaped += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            escaped += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            escaped += QStringLiteral("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

QString CaptionWriter::srt(const QList<CaptionCue>& cues) {
    QString file;
    int number = 0;
    for (const CaptionCue& cue : cues) {
        file += QString::number(++number) + QLatin1Char('\n') +
                timestamp(cue.start, QLatin1Char(',')) + QStringLiteral(" --> ") +
                timestamp(cue.end, QLatin1Char(',')) + QLatin1Char('\n') + srtText(cue.text) +
                QStringLiteral("\n\n");
    }
    return file;
}

QString CaptionWriter::webVttPayload(const CaptionCue& cue) {
    // A timestamp tag must lie strictly inside the cue and after the one before it, or a player
    // may drop the cue; a word said at the cue's start (the first, usually) needs none.
    QString payload;
    qsizetype at = 0;
    qint64 previous = milliseconds(cue.start);
    const qint64 end = milliseconds(cue.end);
    for (const CaptionWord& word : cue.words) {
        const qint64 start = milliseconds(word.start);
        // All comparisons use rounded milliseconds, so two words that round to the same one share
        // a single tag. A skipped word loses no text: at stays put, and its characters go out with
        // the next piece or the tail.
        if (word.from < at || word.from > cue.text.size() || start <= previous || start >= end)
            continue;
        // Escaping is done piece by piece because word.from counts characters of the unescaped
        // text; entities would shift every later position.
        payload += webVttText(cue.text.mid(at, word.from - at)) + QLatin1Char('<') +
                   timestamp(word.start, QLatin1Char('.')) + QLatin1Char('>');
        at = word.from;
        previous = start;
    }
    return payload + webVttText(cue.text.mid(at));
}

QString CaptionWriter::webVtt(const QList<CaptionCue>& cues) {
    QString file = QStringLiteral("WEBVTT\n\n");
    int number = 0;
    for (const CaptionCue& cue : cues) {
        file += QString::number(++number) + QLatin1Char('\n') +
                timestamp(cue.start, QLatin1Char('.')) + QStringLiteral(" --> ") +
                timestamp(cue.end, QLatin1Char('.')) + QLatin1Char('\n') + webVttPayload(cue) +
                QStringLiteral("\n\n");
    }
    return file;
}

std::optional<QStringList> CaptionWriter::formats(const QString& list) {
    QStringList formats;
    for (const QString& name : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString format = name.trimmed().toLower();
        // One unknown name rejects the whole list. "SRT, vtt,srt" gives srt and vtt; "srt,,vtt"
        // passes, but a part holding only blanks is not skipped as empty and counts as unknown.
        if (format != QLatin1String("srt") && format != QLatin1String("vtt"))
            return std::nullopt;
        if (!formats.contains(format))
            formats << format;
    }
    if (formats.isEmpty())
        return std::nullopt;
    return formats;
}

QString CaptionWriter::pathBeside(const QString& video, const QString& format) {
    const QFileInfo info(video);
    // Only the last suffix is replaced: out/talk.v2.mp4 becomes out/talk.v2.srt, and out/talk
    // becomes out/talk.srt.
    const QString base = info.suffix().isEmpty()
                             ? info.filePath()
                             : info.path() + QLatin1Char('/') + info.completeBaseName();
    return base + QLatin1Char('.') + format;
}

QStringList CaptionWriter::writeBeside(const QString& video, const QList<CaptionCue>& cues,
                                       const QStringList& formats) {
    QStringList written;
    for (const QString& format : formats) {
        const QString path = pathBeside(video, format);
        const QString text = format == QLatin1String("srt") ? srt(cues) : webVtt(cues);
        // Whole or not at all: a player never meets half a file.
        QSaveFile file(path);
        // The target is replaced only by commit; a failure before it leaves an existing file as it
        // was. Formats written earlier in the loop stay on disk when a later one throws.
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
            throw RenderException(QStringLiteral("cannot write %1").arg(path));
        written << path;
    }
    return written;
}

} // namespace corvena
