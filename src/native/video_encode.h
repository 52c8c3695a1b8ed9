#pragma once

#include "paint/frame_timeline.h"
#include "sound/audio_master.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvena {

// The FFmpeg runs of a native render: the encode of raw 4:2:0 frames from standard input into
// a video-only file, the voice (each scene's narration padded with silence to the scene's
// length, the scenes cross-fading like the pictures, so narration stays with its scene), and
// the one mux of the encoded video with the finished sound (AAC at 48 kHz stereo), the video
// stream copied.
struct VideoEncode {
    static constexpr int sampleRate = 48000;

    // The narration's graph over inputs from firstInput on; its output is labelled [voice].
    // leads: the silence before each scene's narration (a later scene's voice waits for the
    // crossfade into it).
    static QString audioGraph(const QList<std::optional<QString>>& narration,
                              const FrameTimeline& timeline, int firstInput = 1,
                              const QList<double>& leads = {});
    // The voice alone, its first input at firstInput (1 in the encode, where 0 is the video).
    static VoiceTrack voiceTrack(const QList<std::optional<QString>>& narration,
                                 const FrameTimeline& timeline, QList<SpeechSpan> spans,
                                 int firstInput, const QList<double>& leads = {});
    // The encode of the frames alone.
    static QStringList arguments(const QString& output, QSize frame = {1920, 1080});
    // The finished file: the encoded video copied, the finished sound (AudioMaster) encoded.
    static QStringList muxArguments(const QString& video, const QString& sound,
                                    const QString& output);
};

} // namespace corvena
