#pragma once

#include "caption_timing.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvena {

// SubRip and WebVTT files of a render's captions.
class CaptionWriter {
public:
    // Numbered cues, times as 00:00:01,250. SubRip has no escapes, and players read "<…>" as
    // tags, "{\…}" as overrides and a line with "-->" as a timing line: an invisible word
    // joiner (U+2060) after each "<" and "{" and inside each "-->" keeps the text as typed
    // from being read as any of them.
    static QString srt(const QList<CaptionCue>& cues);
    // "WEBVTT", then cues with times as 00:00:01.250 and "&", "<", ">" written as entities.
    // A cue timed by its words carries each word's start as a timestamp tag before it
    // ("<00:00:01.250>"), which players that know them show word by word; SubRip stays plain.
    static QString webVtt(const QList<CaptionCue>& cues);
    // A cue's text as its WebVTT payload, with its words' timestamp tags.
    static QString webVttPayload(const CaptionCue& cue);

    static QString srtText(const QString& text);
    static QString webVttText(const QString& text);
    // hours:minutes:seconds, then separator and milliseconds.
    static QString timestamp(double seconds, QChar separator);

    // The formats a caption list names ("srt", "vtt"); none for an unknown name.
    static std::optional<QStringList> formats(const QString& list);
    // Writes video's captions beside it, as video's name with each format's extension; the
    // paths written. Throws RenderException when a file cannot be written.
    static QStringList writeBeside(const QString& video, const QList<CaptionCue>& cues,
                                   const QStringList& formats);
    static QString pathBeside(const QString& video, const QString& format);
};

} // namespace corvena
