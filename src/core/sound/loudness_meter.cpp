/*
 * Feeds samples in memory to a libebur128 state and reads the figures back. Each public method
 * opens a state of its own, adds its frames and passes it to read, so calls share nothing. A state
 * that cannot be created, empty input and pure silence all give the floor of -70 instead of an
 * error or minus infinity.
 */
#include "loudness_meter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace corvena {

namespace {

constexpr unsigned sampleRate = 48000;
constexpr double silence = -70;

struct StateDeleter {
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using State = std::unique_ptr<ebur128_state, StateDeleter>;

State open(int channels, int mode = EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK) {
    State state(ebur128_init(unsigned(channels), sampleRate, mode));
    // Dual mono counts the one channel twice, which reads about 3 dB louder than a single channel
    // would.
    if (state && channels == 1)
        ebur128_set_channel(state.get(), 0, EBUR128_DUAL_MONO);
    return state;
}

LoudnessReading read(ebur128_state* state, int channels) {
    LoudnessReading reading{silence, silence};
    double integrated = -HUGE_VAL;
    if (ebur128_loudness_global(state, &integrated) == EBUR128_SUCCESS && std::isfinite(integrated))
        reading.integrated = std::max(integrated, silence);
    double peak = 0;
    // The whole mask is compared because the true peak and integrated modes have bits in common; a
    // test for any bit would also pass for a state opened without true peak.
    for (int channel = 0;
         channel < channels && (state->mode & EBUR128_MODE_TRUE_PEAK) == EBUR128_MODE_TRUE_PEAK;
         ++channel) {
        double top = 0;
        if (ebur128_true_peak(state, unsigned(channel), &top) == EBUR128_SUCCESS)
            peak = std::max(peak, top);
    }
    // The logarithm of zero is minus infinity, so a zero peak keeps the floor. A peak of 0.5 reads
    // about -6.02.
    if (peak > 0)
        reading.truePeak = std::max(20 * std::log10(peak), silence);
    return reading;
}

} // namespace

double LoudnessMeter::integrated(const float* samples, std::size_t frames, int channels) {
    const State state = open(channels, EBUR128_MODE_I);
    if (!state)
        return silence;
    if (frames > 0)
        ebur128_add_frames_float(state.get(), samples, frames);
    return read(state.get(), channels).integrated;
}

LoudnessReading LoudnessMeter::measure(const float* samples, std::size_t frames, int channels) {
    const State state = open(channels);
    if (!state)
        return {silence, silence};
    if (frames > 0)
        ebur128_add_frames_float(state.get(), samples, frames);
    return read(state.get(), channels);
}

LoudnessReading LoudnessMeter::measure(const float* samples, std::size_t frames, int channels,
                                       const QList<SpeechSpan>& spans) {
    const State state = open(channels);
    if (!state)
        return {silence, silence};
    for (const SpeechSpan& span : spans) {
        // Seconds become frames held within the buffer: 1.5 s is frame 72000. The end is clamped
        // to no less than the start, so a reversed span adds nothing. Overlapping spans count
        // their shared frames twice.
        const auto from =
            std::size_t(std::clamp(std::llround(span.start * sampleRate), 0LL, (long long)frames));
        const auto to = std::size_t(
            std::clamp(std::llround(span.end * sampleRate), (long long)from, (long long)frames));
        if (to > from)
            ebur128_add_frames_float(state.get(), samples + from * std::size_t(channels),
                                     to - from);
    }
    return read(state.get(), channels);
}

} // namespace corvena
