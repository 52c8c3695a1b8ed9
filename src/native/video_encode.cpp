#include "video_encode.h"

#include "render/ffmpeg_arguments.h"

#include <cmath>

namespace corvena {

QString VideoEncode::audioGraph(const QList<std::optional<QString>>& narration,
                                const FrameTimeline& timeline, int firstInput,
                                const QList<double>& leads) {
    QStringList filters;
    int input = firstInput;
    for (int scene = 0; scene < timeline.sceneCount(); ++scene) {
        const qint64 samples = std::llround(timeline.duration(scene) * sampleRate);
        const qint64 lead = std::llround(leads.value(scene) * sampleRate);
        const QString delay =
            lead > 0 ? QStringLiteral("adelay=delays=%1S:all=1,").arg(lead) : QString();
        if (narration.value(scene))
            filters << QStringLiteral("[%1:a]aresample=%2,aformat=sample_fmts=fltp:"
                                      "channel_layouts=stereo,%5apad=whole_len=%3,"
                                      "atrim=end_sample=%3[s%4]")
                           .arg(input++)
                           .arg(sampleRate)
                           .arg(samples)
                           .arg(scene)
                           .arg(delay);
        else
            filters << QStringLiteral("anullsrc=r=%1:cl=stereo,aformat=sample_fmts=fltp,"
                                      "atrim=end_sample=%2[s%3]")
                           .arg(sampleRate)
                           .arg(samples)
                           .arg(scene);
    }
    QString last = QStringLiteral("s0");
    for (int scene = 1; scene < timeline.sceneCount(); ++scene) {
        const QString joined = QStringLiteral("x%1").arg(scene);
        filters << QStringLiteral("[%1][s%2]acrossfade=d=%3[%4]")
                       .arg(last)
                       .arg(scene)
                       .arg(ffmpeg::fixed(timeline.crossfade(), 3), joined);
        last = joined;
    }
    filters << QStringLiteral("[%1]anull[voice]").arg(last);
    return filters.join(QLatin1Char(';'));
}

VoiceTrack VideoEncode::voiceTrack(const QList<std::optional<QString>>& narration,
                                   const FrameTimeline& timeline, QList<SpeechSpan> spans,
                                   int firstInput, const QList<double>& leads) {
    VoiceTrack voice;
    for (const std::optional<QString>& clip : narration) {
        if (clip) {
            voice.inputs << QStringLiteral("-i") << *clip;
            ++voice.inputCount;
        }
    }
    voice.firstInput = firstInput;
    voice.graph = audioGraph(narration, timeline, firstInput, leads);
    voice.total = timeline.total();
    voice.spans = std::move(spans);
    return voice;
}

QStringList VideoEncode::arguments(const QList<std::optional<QString>>& narration,
                                   const FrameTimeline& timeline, const QString& output,
                                   QSize frame, const MasterPlan& master,
                                   const QList<SpeechSpan>& spans, const QList<double>& leads) {
    const VoiceTrack voice = voiceTrack(narration, timeline, spans, 1, leads);
    QStringList arguments{QStringLiteral("-hide_banner"),
                          QStringLiteral("-nostdin"),
                          QStringLiteral("-loglevel"),
                          QStringLiteral("error"),
                          QStringLiteral("-y"),
                          QStringLiteral("-f"),
                          QStringLiteral("rawvideo"),
                          QStringLiteral("-pix_fmt"),
                          QStringLiteral("yuv420p"),
                          QStringLiteral("-video_size"),
                          QStringLiteral("%1x%2").arg(frame.width()).arg(frame.height()),
                          QStringLiteral("-framerate"),
                          QString::number(FrameTimeline::fps),
                          QStringLiteral("-i"),
                          QStringLiteral("pipe:0")};
    arguments << voice.inputs << AudioMaster::inputs(voice, master);
    arguments << QStringLiteral("-filter_complex")
              << AudioMaster::graph(voice, master, QStringLiteral("audio"))
              << QStringLiteral("-map") << QStringLiteral("0:v:0") << QStringLiteral("-map")
              << QStringLiteral("[audio]")
              // Raw frames carry no pixel shape; square, said so, as sites and players expect.
              << QStringLiteral("-vf") << QStringLiteral("setsar=1") << ffmpeg::encoderArguments()
              << QStringLiteral("-ar") << QString::number(sampleRate) << QStringLiteral("-ac")
              << QStringLiteral("2")
              // The frames were converted with BT.709's matrix; say so, as players of HD
              // video assume anyway.
              << QStringLiteral("-colorspace") << QStringLiteral("bt709")
              << QStringLiteral("-color_primaries") << QStringLiteral("bt709")
              << QStringLiteral("-color_trc") << QStringLiteral("bt709")
              << QStringLiteral("-color_range")
              << QStringLiteral("tv")
              // The index (moov) before the data, so a browser or a video site starts playing
              // before the whole file has arrived.
              << QStringLiteral("-movflags") << QStringLiteral("+faststart") << QStringLiteral("-f")
              << QStringLiteral("mp4") << output;
    return arguments;
}

} // namespace corvena
