#include "sound_mix.h"

#include "render/ffmpeg_arguments.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace corvena::soundmix {

namespace {

constexpr int sampleRate = 48000;
// The limiter holds sample peaks at −2.5 dBFS at twice the output rate: the AAC encode after
// it (192k) lifts a limited mix's true peak by up to about 0.7 dB (the sample plan measured
// −0.7 dBTP with a −1.5 ceiling at 128k), and this keeps the file under the −1 dBTP ceiling.
constexpr double limiterCeilingDb = -2.5;
constexpr double silentLoudness = -69;

QString number(double value) {
    return ffmpeg::fixed(value, 3);
}

bool loopsByStream(const MusicInput& music, double total) {
    return loopCopies(music, total) > maxLoopCopies;
}

double readNumber(const QString& text) {
    if (text.contains(QLatin1String("inf")))
        return text.startsWith(QLatin1Char('-')) ? -70 : 0;
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? std::max(value, -70.0) : -70;
}

} // namespace

QString conform(int input, const QString& label) {
    return QStringLiteral("[%1:a]aresample=%2,aformat=sample_fmts=fltp:channel_layouts=stereo[%3]")
        .arg(input)
        .arg(sampleRate)
        .arg(label);
}

double loopCrossfade(const MusicInput& music) {
    return std::min(0.5, music.length / 4);
}

int loopCopies(const MusicInput& music, double total) {
    if (music.length <= 0 || music.length >= total)
        return 1;
    const double crossfade = loopCrossfade(music);
    return int(std::ceil((total - crossfade) / (music.length - crossfade)));
}

QStringList musicInputs(const MusicInput& music, double total) {
    // "file:" keeps a file named like another protocol ("concat:…", "http:…") a file.
    const QString source = QStringLiteral("file:") + music.path;
    if (loopsByStream(music, total))
        return {QStringLiteral("-stream_loop"), QStringLiteral("-1"), QStringLiteral("-i"), source};
    QStringList arguments;
    for (int copy = 0; copy < loopCopies(music, total); ++copy)
        arguments << QStringLiteral("-i") << source;
    return arguments;
}

QString duckExpression(const QList<SpeechSpan>& spans, double speechDb) {
    // The bed rises between narration, but never over the voice's own level.
    const double lift = std::clamp(-speechDb, 0.0, gapLift);
    if (spans.isEmpty() || lift == 0)
        return QStringLiteral("pow(10,%1/20)").arg(number(lift));
    QStringList ramps;
    for (const SpeechSpan& span : spans) {
        // 0 away from the span, 1 on it, straight ramps over the attack before and the
        // release after; overlapping ramps of close spans add up and stay down between them.
        ramps << QStringLiteral("clip(min((t-%1)/%2,(%3-t)/%4),0,1)")
                     .arg(number(span.start - duckAttack), number(duckAttack),
                          number(span.end + duckRelease), number(duckRelease));
    }
    return QStringLiteral("pow(10,%1*(1-min(1,%2))/20)")
        .arg(number(lift), ramps.join(QLatin1Char('+')));
}

QString bedChain(const MusicInput& music, int firstInput, double total, double gainDb,
                 const QList<SpeechSpan>& spans, const QString& label) {
    QStringList filters;
    const int copies = loopsByStream(music, total) ? 1 : loopCopies(music, total);
    for (int copy = 0; copy < copies; ++copy)
        filters << conform(firstInput + copy, QStringLiteral("mc%1").arg(copy));
    QString last = QStringLiteral("mc0");
    for (int copy = 1; copy < copies; ++copy) {
        // Equal-power crossfades at the loop points: no sample jumps, no dip in level.
        const QString joined = QStringLiteral("ml%1").arg(copy);
        filters << QStringLiteral("[%1][mc%2]acrossfade=d=%3:c1=qsin:c2=qsin[%4]")
                       .arg(last)
                       .arg(copy)
                       .arg(number(loopCrossfade(music)), joined);
        last = joined;
    }
    const double in = std::min(fadeIn, total / 3);
    const double out = std::min(fadeOut, total / 3);
    filters << QStringLiteral("[%1]atrim=end=%2,asetpts=PTS-STARTPTS,afade=t=in:d=%3,"
                              "afade=t=out:st=%4:d=%5,volume=%6dB,asetnsamples=n=256,"
                              "volume=eval=frame:volume='%7'[%8]")
                   .arg(last, number(total), number(in), number(total - out), number(out),
                        number(gainDb), duckExpression(spans, music.levelDb), label);
    return filters.join(QLatin1Char(';'));
}

QString masterChain(const QString& in, double gainDb, bool limit, const QString& out) {
    QString chain = QStringLiteral("[%1]volume=%2dB").arg(in, number(gainDb));
    if (limit)
        chain += QStringLiteral(",aresample=%1,alimiter=limit=%2:attack=2:release=60:"
                                "level=false:latency=true,aresample=%3")
                     .arg(2 * sampleRate)
                     .arg(number(std::pow(10, limiterCeilingDb / 20)))
                     .arg(sampleRate);
    return chain + QStringLiteral(",aformat=sample_fmts=fltp:channel_layouts=stereo[%1]").arg(out);
}

std::optional<LoudnessReading> readSummary(const QString& log, const QString& name) {
    // The last summary counts: ffmpeg may set its graph up once more before the real run,
    // and the filter then prints an empty summary as well.
    const QString header = QStringLiteral("[ebur128@%1 @ ").arg(name);
    qsizetype at = log.lastIndexOf(header);
    qsizetype end = -1;
    while (at >= 0) {
        end = log.indexOf(QLatin1Char('\n'), at);
        if (log.mid(at, end - at).contains(QLatin1String("Summary:")))
            break;
        at = at > 0 ? log.lastIndexOf(header, at - 1) : -1;
    }
    if (at < 0 || end < 0)
        return std::nullopt;
    static const QRegularExpression integrated(QStringLiteral(R"(\n\s+I:\s+(\S+) LUFS)"));
    static const QRegularExpression peak(QStringLiteral(R"(True peak:\s*\n\s+Peak:\s+(\S+) dBFS)"));
    // Within this summary only, not the next filter's.
    const qsizetype next = log.indexOf(QLatin1String("] Summary:"), end);
    const QString summary = log.mid(at, next < 0 ? -1 : next - at);
    const QRegularExpressionMatch loudness = integrated.match(summary);
    if (!loudness.hasMatch())
        return std::nullopt;
    LoudnessReading reading;
    reading.integrated = readNumber(loudness.captured(1));
    const QRegularExpressionMatch top = peak.match(summary);
    if (top.hasMatch())
        reading.truePeak = readNumber(top.captured(1));
    return reading;
}

double gainToTarget(const LoudnessReading& reading) {
    if (reading.integrated <= silentLoudness)
        return 0; // silence stays silence rather than noise raised by 60 dB
    return targetLoudness - reading.integrated;
}

bool needsLimiter(const LoudnessReading& reading) {
    return reading.truePeak + gainToTarget(reading) > limiterCeilingDb;
}

double musicGain(const MusicInput& music, const LoudnessReading& voice,
                 const LoudnessReading& bed) {
    if (bed.integrated <= silentLoudness)
        return 0;
    const double reference = voice.integrated <= silentLoudness ? targetLoudness : voice.integrated;
    return reference - bed.integrated + music.levelDb;
}

} // namespace corvena::soundmix
