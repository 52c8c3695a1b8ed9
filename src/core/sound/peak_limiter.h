#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

namespace corvena {

// Keeps a signal's true peak under a ceiling with a smooth gain, in memory: the peak between
// samples is estimated once at four times the rate (windowed-sinc interpolation, as a
// true-peak meter does), so any gain can then be tried without looking at the samples again.
// The gain falls 6 dB in 2 ms before a peak and recovers 6 dB in 60 ms after it: fast enough to
// catch a plosive, slow enough to leave no distortion on the voice.
class PeakLimiter {
public:
    // Interleaved samples at 48 kHz. Stops early, its peaks unknown, once *stop is set.
    PeakLimiter(const float* samples, std::size_t frames, int channels,
                const std::atomic<bool>* stop = nullptr);

    // The highest estimated true peak of the samples, linear.
    float peak() const { return m_highest; }
    // Whether `gain` (linear) alone would take the peak over `ceiling` (linear).
    bool needed(double gain, double ceiling) const { return gain * m_highest > ceiling; }
    // Per frame: the gain (at most `gain`) that holds gain × samples under the ceiling.
    std::vector<float> envelope(double gain, double ceiling) const;

private:
    std::vector<float> m_peaks; // per frame, the largest of its channels and its neighbourhood
    float m_highest = 0;
};

} // namespace corvena
