#pragma once

#include "sound/sound_mix.h"

#include <QDebug>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace corvena::test {

// Measurements of rendered sound with the real ffmpeg and ffprobe, as a video site takes them.

inline QString runFfmpeg(const QStringList& arguments) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-nostdin"} + arguments);
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        qWarning() << "ffmpeg failed:" << arguments << ffmpeg.readAllStandardError();
    return QString::fromUtf8(ffmpeg.readAllStandardError());
}

// Writes seconds of a tone (linear amplitude) into path, in the format its suffix names.
inline void makeTone(const QString& path, double frequency, double seconds, double amplitude) {
    runFfmpeg({"-y", "-f", "lavfi", "-i",
               QStringLiteral("sine=f=%1:d=%2:sample_rate=48000").arg(frequency).arg(seconds),
               "-af", QStringLiteral("volume=%1").arg(amplitude * 8), path});
}

// Loudness of path's audio from start for length seconds (all of it without), after filter.
inline LoudnessReading loudness(const QString& path,
                                const QString& filter = QStringLiteral("anull"), double start = 0,
                                double length = 0) {
    QStringList arguments{"-nostats", "-ss", QString::number(start)};
    if (length > 0)
        arguments << "-t" << QString::number(length);
    arguments << "-i" << path << "-af" << filter + QStringLiteral(",ebur128@probe=peak=true")
              << "-f"
              << "null"
              << "-";
    return soundmix::readSummary(runFfmpeg(arguments), QStringLiteral("probe"))
        .value_or(LoudnessReading{});
}

inline double audioSeconds(const QString& path) {
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=duration", "-of",
                 "csv=p=0", path});
    probe.waitForFinished(30000);
    return probe.readAllStandardOutput().trimmed().toDouble();
}

} // namespace corvena::test
