#pragma once

#include "sound_mix.h"

#include <QList>

#include <cstddef>

namespace corvena {

// Integrated loudness (LUFS) and true peak (dBTP) of samples in memory, as EBU R 128 and
// ITU-R BS.1770 define them (libebur128): the figures a video site measures, without a tool run.
// Samples are interleaved floats at 48 kHz; one channel counts as the two sides of a stereo
// pair (a mono voice played on both), two as left and right. Silence reads -70.
class LoudnessMeter {
public:
    static LoudnessReading measure(const float* samples, std::size_t frames, int channels);
    // Only the parts within spans (seconds), gated as one programme.
    static LoudnessReading measure(const float* samples, std::size_t frames, int channels,
                                   const QList<SpeechSpan>& spans);
    // The integrated loudness alone: a quarter of the work, for trial gains.
    static double integrated(const float* samples, std::size_t frames, int channels);
};

} // namespace corvena
