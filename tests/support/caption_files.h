#pragma once

// Strict readers of the SubRip and WebVTT files the renderers write, so tests check the files
// by reading them back rather than by comparing text.
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace corvena::test {

struct ReadCue {
    qint64 startMs = 0;
    qint64 endMs = 0;
    QString text; // lines joined with "\n", as the viewer sees them
    // WebVTT's timestamp tags: where each starts in the text, and its time.
    QList<std::pair<qsizetype, qint64>> wordTimes;
};

struct ReadCaptions {
    QList<ReadCue> cues;
    QString error; // empty when the file is valid
};

// first is the capture group of the hours; minutes, seconds and milliseconds must be the next
// three groups. 01:02:03,004 gives 3600000 + 120000 + 3000 + 4 = 3723004.
inline qint64 cueMs(const QRegularExpressionMatch& match, int first) {
    return match.captured(first).toLongLong() * 3600000 +
           match.captured(first + 1).toLongLong() * 60000 +
           match.captured(first + 2).toLongLong() * 1000 + match.captured(first + 3).toLongLong();
}

inline std::optional<ReadCue> cueTiming(const QString& line, QChar separator) {
    // Unescaped, the "." of WebVTT would match any character, and a SubRip comma would pass for
    // it.
    const QString sep = QRegularExpression::escape(QString(separator));
    const QRegularExpression timing(QStringLiteral("^(\\d{2,}):(\\d{2}):(\\d{2})%1(\\d{3}) --> "
                                                   "(\\d{2,}):(\\d{2}):(\\d{2})%1(\\d{3})$")
                                        .arg(sep));
    const auto match = timing.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return ReadCue{cueMs(match, 1), cueMs(match, 5), {}};
}

// A run of empty lines yields no empty block, so callers may read block[0] freely. "a\nb\n\n\nc"
// gives two blocks, {a, b} and {c}.
inline QList<QStringList> cueBlocks(const QString& text) {
    QList<QStringList> blocks;
    QStringList block;
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); // ffmpeg writes CRLF
    for (const QString& line : plain.split(QLatin1Char('\n'))) {
        if (line.isEmpty()) {
            if (!block.isEmpty())
                blocks << block;
            block.clear();
        } else {
            block << line;
        }
    }
    if (!block.isEmpty())
        blocks << block;
    return blocks;
}

// Cues may touch but not overlap: after one that ends at 2000, a start of 2000 passes and 1999
// fails. A cue of zero length passes too.
inline bool cueOrderBroken(const QList<ReadCue>& cues, const ReadCue& cue) {
    return cue.endMs < cue.startMs || (!cues.isEmpty() && cue.startMs < cues.last().endMs);
}

// SubRip: numbered blocks; the word joiners the writer puts after "<" and "{" and inside
// "-->" are invisible and dropped here.
inline ReadCaptions readSrt(const QString& text) {
    ReadCaptions read;
    int number = 0;
    for (const QStringList& block : cueBlocks(text)) {
        // A block needs its number, a timing line and at least one line of text. Numbers run from
        // 1 without gaps and are compared as strings, so "01" is refused.
        if (block.size() < 3 || block[0] != QString::number(++number))
            return {{}, QStringLiteral("cue %1 is not numbered").arg(number)};
        auto cue = cueTiming(block[1], QLatin1Char(','));
        if (!cue)
            return {{}, QStringLiteral("bad timing line: ") + block[1]};
        for (const QString& line : block.mid(2)) {
            // This must look at the raw lines: the replacements below turn an escaped arrow back
            // into "-->", which would then be refused here.
            if (line.contains(QStringLiteral("-->")) || cueTiming(line, QLatin1Char(',')))
                return {{}, QStringLiteral("a text line looks like a timing line: ") + line};
        }
        QString shown = block.mid(2).join(QLatin1Char('\n'));
        shown.replace(QStringLiteral("<\u2060"), QStringLiteral("<"));
        shown.replace(QStringLiteral("{\u2060"), QStringLiteral("{"));
        shown.replace(QStringLiteral("-\u2060->"), QStringLiteral("-->"));
        cue->text = shown;
        if (cueOrderBroken(read.cues, *cue))
            return {{}, QStringLiteral("cue %1 is out of order").arg(number)};
        read.cues << *cue;
    }
    return read;
}

// WebVTT: the header, then cues with an optional identifier; text may hold no "-->" and no
// "<" but a timestamp tag's, and every "&" starts one of the entities written.
inline ReadCaptions readWebVtt(const QString& text) {
    ReadCaptions read;
    QList<QStringList> blocks = cueBlocks(text);
    if (blocks.isEmpty() || blocks[0] != QStringList{QStringLiteral("WEBVTT")})
        return {{}, QStringLiteral("no WEBVTT header")};
    blocks.removeFirst();
    for (QStringList block : blocks) {
        if (!block.isEmpty() && !block[0].contains(QStringLiteral("-->")))
            block.removeFirst(); // the cue's identifier
        if (block.size() < 2)
            return {{}, QStringLiteral("a cue without text")};
        auto cue = cueTiming(block[0], QLatin1Char('.'));
        if (!cue)
            return {{}, QStringLiteral("bad timing line: ") + block[0]};
        QString payload = block.mid(1).join(QLatin1Char('\n'));
        if (payload.contains(QStringLiteral("-->")))
            return {{}, QStringLiteral("an arrow in a cue: ") + payload};
        // The one markup written: timestamp tags, each after the cue's start and the tag before
        // it and before the cue's end.
        const QRegularExpression tag(QStringLiteral("^<(\\d{2,}):(\\d{2}):(\\d{2})\\.(\\d{3})>"));
        QString shown;
        for (qsizetype i = 0; i < payload.size(); ++i) {
            if (payload[i] == QLatin1Char('<')) {
                const auto match = tag.match(QStringView(payload).mid(i));
                if (!match.hasMatch())
                    return {{}, QStringLiteral("markup in a cue: ") + payload};
                const qint64 ms = cueMs(match, 1);
                const qint64 after =
                    cue->wordTimes.isEmpty() ? cue->startMs : cue->wordTimes.last().second;
                if (ms <= after || ms >= cue->endMs)
                    return {{},
                            QStringLiteral("a timestamp tag outside its cue or out of order: ") +
                                payload};
                cue->wordTimes.append({shown.size(), ms});
                i += match.capturedLength() - 1;
                continue;
            }
            if (payload[i] != QLatin1Char('&')) {
                shown += payload[i];
                continue;
            }
            bool known = false;
            for (const auto& [entity, c] :
                 {std::pair{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}}) {
                if (payload.mid(i).startsWith(QLatin1String(entity))) {
                    shown += QLatin1Char(c);
                    i += qsizetype(qstrlen(entity)) - 1;
                    known = true;
                    break;
                }
            }
            if (!known)
                return {{}, QStringLiteral("a bare & in a cue: ") + payload};
        }
        cue->text = shown;
        if (cueOrderBroken(read.cues, *cue))
            return {{}, QStringLiteral("a cue out of order")};
        read.cues << *cue;
    }
    return read;
}

} // namespace corvena::test
