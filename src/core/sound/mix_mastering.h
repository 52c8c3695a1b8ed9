#pragma once

#include "sound_mix.h"

#include <QList>

#include <atomic>
#include <vector>

namespace corvena {

// The render's sound before mastering, in memory at 48 kHz: the voice (mono, or interleaved
// stereo) and the music bed as its graph leaves it (interleaved stereo, faded, looped and ducked,
// at the file's own level), empty without music.
struct SoundStems {
    std::vector<float> voice;
    int voiceChannels = 1;
    std::vector<float> bed;
    QList<SpeechSpan> spans; // where the voice speaks, in seconds
    double bedLevelDb = -18; // the bed's loudness against the voice's while it speaks
};

// The finished sound: interleaved stereo, and the gains that made it.
struct MasteredSound {
    std::vector<float> stereo;
    double voiceGainDb = 0;
    double bedGainDb = 0;
    bool limited = false;
};

// Masters the stems in one pass over memory: the voice's gain and limiting first, then the bed
// at its level under the voice as mastered, so the limiter never lifts the bed (it only ever
// acts on the voice, with the bed's own peak left as headroom). The voice's target is corrected
// until the whole mix measures the target loudness.
class MixMastering {
public:
    // Throws RenderException once *stop is set (a cancelled render).
    static MasteredSound master(const SoundStems& stems, const std::atomic<bool>* stop = nullptr);
};

} // namespace corvena
