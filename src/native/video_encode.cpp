/*
 * Builds FFmpeg argument lists and filter text and starts no process itself; nothing is kept
 * between calls. The voice, the picture encode and the final mux are prepared separately, so sound
 * and frames can be produced side by side. The voice's input list and its filter graph are built
 * from the same narration list and must number the clips alike. The encode and the mux split one
 * shared list of encoder settings at its audio codec option, the first keeping the part before it
 * and the second the part from it on.
 */
#include "video_encode.h"

#include "render/ffmpeg_arguments.h"

#include <cmath>

namespace corvena {

QString VideoEncode::audioGraph(const QList<std::optional<QString>>& narration,
                                const FrameTimeline& timeline, int firstInput,
                                const QList<double>& leads) {
    QStringList filters;
    // Advances only for scenes that have a clip, while the labels follow the scene number. With
    // firstInput 1 and clips for scenes 0 and 2, these read inputs 1 and 2 but are labelled s0 and
    // s2; scene 1 gets generated silence.
    int input = firstInput;
    for (int scene = 0; scene < timeline.sceneCount(); ++scene) {
        const qint64 samples = std::llround(timeline.duration(scene) * sampleRate);
        // A scene beyond the end of leads gets 0, so an empty list means no delay anywhere.
        const qint64 lead = std::llround(leads.value(scene) * sampleRate);
        const QString delay =
            lead > 0 ? QStringLiteral("adelay=delays=%1S:all=1,").arg(lead) : QString();
        // The delay comes before the padding, so the lead counts towards the scene's length. For a
        // 4 s scene with a 0.5 s lead and 3 s of speech, 24000 + 144000 samples are padded to
        // 192000. Speech that runs longer is cut there. The exact length matters because each
        // crossfade starts from the end of the sound before it, so a short scene would pull all
        // later ones forward.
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
    // Holds the label of everything joined so far. Three scenes give [s0][s1] to x1, then [x1][s2]
    // to x2; a single scene skips the loop and stays s0.
    QString last = QStringLiteral("s0");
    for (int scene = 1; scene < timeline.sceneCount(); ++scene) {
        const QString joined = QStringLiteral("x%1").arg(scene);
        // Each join overlaps its two sides, so scenes of 4 s and 5 s with a 0.5 s crossfade last
        // 8.5 s.
        filters << QStringLiteral("[%1][s%2]acrossfade=d=%3[%4]")
                       .arg(last)
                       .arg(scene)
                       .arg(ffmpeg::fixed(timeline.crossfade(), 3), joined);
        last = joined;
    }
    // Passes the sound through unchanged, just to give it one fixed label however many scenes were
    // joined.
    filters << QStringLiteral("[%1]anull[voice]").arg(last);
    return filters.join(QLatin1Char(';'));
}

VoiceTrack VideoEncode::voiceTrack(const QList<std::optional<QString>>& narration,
                                   const FrameTimeline& timeline, QList<SpeechSpan> spans,
                                   int firstInput, const QList<double>& leads) {
    VoiceTrack voice;
    // Scenes without a clip add no input, matching the way audioGraph counts them; changing one
    // without the other would put voices in the wrong scenes.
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
    voice.channels = 1; // one narration on both sides
    return voice;
}

QStringList VideoEncode::arguments(const QString& output, QSize frame) {
    // Raw video has no header, so pixel format, size and rate must stand before the input they
    // describe. The size must equal that of the frames written to the pipe, or FFmpeg would split
    // the bytes at the wrong places.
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
    QStringList encoder = ffmpeg::encoderArguments();
    const qsizetype audio = encoder.indexOf(QStringLiteral("-c:a"));
    if (audio >= 0)
        encoder.remove(audio, encoder.size() - audio); // the sound comes at the mux
    // Flat cards, not photographic clips: x264's veryfast encodes the sample's frames in 0.58 of
    // medium's time on two cores at SSIM 0.9995 against the frames and 0.97 of the size
    // (bench/encode_settings.sh; the table is in docs/native.md).
    const qsizetype preset = encoder.indexOf(QStringLiteral("-preset"));
    // Replaces the value after the option, and leaves the list as it is when there is no such
    // pair.
    if (preset >= 0 && preset + 1 < encoder.size())
        encoder[preset + 1] = QStringLiteral("veryfast");
    arguments << QStringLiteral("-map") << QStringLiteral("0:v:0")
              // Raw frames carry no pixel shape; square, said so, as sites and players expect.
              << QStringLiteral("-vf") << QStringLiteral("setsar=1") << encoder
              // The frames were converted with BT.709's matrix; say so, as players of HD
              // video assume anyway.
              << ffmpeg::colourArguments() << QStringLiteral("-f") << QStringLiteral("mp4")
              << output;
    return arguments;
}

QStringList VideoEncode::muxArguments(const QString& video, const QString& sound,
                                      const QString& output) {
    // The file: prefix keeps a path containing a colon from being read as a protocol name.
    QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"),
                          QStringLiteral("-loglevel"),    QStringLiteral("error"),
                          QStringLiteral("-y"),           QStringLiteral("-i"),
                          QStringLiteral("file:") + video};
    QStringList audio = ffmpeg::encoderArguments();
    audio = audio.mid(audio.indexOf(QStringLiteral("-c:a")));
    arguments << AudioMaster::input(sound) << QStringLiteral("-map") << QStringLiteral("0:v:0")
              << QStringLiteral("-map") << QStringLiteral("1:a:0") << QStringLiteral("-c:v")
              << QStringLiteral("copy") << audio << QStringLiteral("-ar")
              << QString::number(sampleRate) << QStringLiteral("-ac") << QStringLiteral("2")
              << ffmpeg::colourArguments()
              // The index (moov) before the data, so a browser or a video site starts playing
              // before the whole file has arrived.
              << ffmpeg::faststartArguments() << QStringLiteral("-f") << QStringLiteral("mp4")
              << QStringLiteral("file:") + output;
    return arguments;
}

} // namespace corvena
