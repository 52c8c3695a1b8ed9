#pragma once

#include "sound/sound_mix.h" // LoudnessReading

#include <QDebug>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace corvena::test {

// Measurements of rendered sound with the real ffmpeg and ffprobe, as a video site takes them,
// and what every video must measure: the product's figures, written here rather than taken
// from the mix's constants, so a changed constant fails the tests instead of moving them.
inline constexpr double videoLoudness = -14;   // LUFS integrated, what video sites play at
inline constexpr double loudnessTolerance = 1; // LU either side
inline constexpr double peakCeiling = -1;      // dBTP, the highest true peak a video may have

// The last summary in an ebur128 log (the filter prints one when it ends), read here rather
// than by the mix's own reader: -70 for what it does not find or finds silent.
inline LoudnessReading readEbur128Summary(const QString& log) {
    const qsizetype at = log.lastIndexOf(QLatin1String("] Summary:"));
    if (at < 0)
        return {-70, -70};
    const QString summary = log.mid(at);
    const auto value = [&](const QString& pattern) {
        const QRegularExpressionMatch match = QRegularExpression(pattern).match(summary);
        bool ok = false;
        const double number = match.captured(1).toDouble(&ok);
        return ok ? std::max(number, -70.0) : -70.0;
    };
    return {value(QStringLiteral(R"(\bI:\s+(-?[0-9.]+) LUFS)")),
            value(QStringLiteral(R"(True peak:\s+Peak:\s+(-?[0-9.]+) dBFS)"))};
}

// Where a reading misses the figures every video keeps, empty when it keeps them.
inline QString missedFigures(const LoudnessReading& reading) {
    QStringList missed;
    if (std::abs(reading.integrated - videoLoudness) > loudnessTolerance)
        missed << QStringLiteral("%1 LUFS where every video plays at %2")
                      .arg(reading.integrated)
                      .arg(videoLoudness);
    if (reading.truePeak > peakCeiling)
        missed << QStringLiteral("a true peak of %1 dBTP over %2")
                      .arg(reading.truePeak)
                      .arg(peakCeiling);
    return missed.join(QStringLiteral("; "));
}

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
    return readEbur128Summary(runFfmpeg(arguments));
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
