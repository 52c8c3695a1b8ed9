#pragma once

#include "paint/frame_timeline.h"
#include "sound/audio_master.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvena {

// The one FFmpeg run of a native render: raw 4:2:0 frames on standard input, each scene's
// narration as a file, encoded at the other renderers' settings. Audio is AAC at 48 kHz
// stereo; each scene's narration is padded with silence to the scene's length and the scenes
// cross-fade like the pictures, so narration stays with its scene.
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
    // The encode, its sound mixed and mastered as the plan says.
    static QStringList arguments(const QList<std::optional<QString>>& narration,
                                 const FrameTimeline& timeline, const QString& output,
                                 QSize frame = {1920, 1080}, const MasterPlan& master = {},
                                 const QList<SpeechSpan>& spans = {},
                                 const QList<double>& leads = {});
};

} // namespace corvena
