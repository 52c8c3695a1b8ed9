#include "sound_mix.h"

#include "render/ffmpeg_arguments.h"

#include <algorithm>
#include <cmath>

namespace corvena::soundmix {

namespace {

constexpr int sampleRate = 48000;

QString number(double value) {
    return ffmpeg::fixed(value, 3);
}

bool loopsByStream(const MusicInput& music, double total) {
    return loopCopies(music, total) > maxLoopCopies;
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
        // Equal-gain crossfades at the loop points: no sample jumps, and a file made to loop
        // (its ends alike) keeps its level through the seam, where an equal-power curve swelled
        // it by 3 dB.
        const QString joined = QStringLiteral("ml%1").arg(copy);
        filters << QStringLiteral("[%1][mc%2]acrossfade=d=%3:c1=tri:c2=tri[%4]")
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

} // namespace corvena::soundmix
