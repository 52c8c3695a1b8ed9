#include "peak_limiter.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace corvena {

namespace {

constexpr int phases = 4;
constexpr int halfTaps = 8;
constexpr double sampleRate = 48000;
constexpr double attackDbPerSecond = 6 / 0.002;
constexpr double releaseDbPerSecond = 6 / 0.060;

// Interpolation weights for the points a quarter, a half and three quarters between two
// samples: a Hann-windowed sinc over 2 × halfTaps samples.
using Phase = std::array<double, 2 * halfTaps>;
std::array<Phase, phases - 1> weights() {
    std::array<Phase, phases - 1> table{};
    for (int p = 1; p < phases; ++p) {
        const double fraction = double(p) / phases;
        for (int j = 0; j < 2 * halfTaps; ++j) {
            const double x = fraction - double(j - halfTaps + 1);
            const double sinc = std::sin(M_PI * x) / (M_PI * x);
            const double window = 0.5 + 0.5 * std::cos(M_PI * x / halfTaps);
            table[size_t(p - 1)][size_t(j)] = sinc * window;
        }
    }
    return table;
}

} // namespace

PeakLimiter::PeakLimiter(const float* samples, std::size_t frames, int channels,
                         const std::atomic<bool>* stop)
    : m_peaks(frames, 0.0f) {
    static const std::array<Phase, phases - 1> table = weights();
    const auto at = [&](std::ptrdiff_t frame, int channel) {
        if (frame < 0 || frame >= std::ptrdiff_t(frames))
            return 0.0;
        return double(samples[std::size_t(frame) * std::size_t(channels) + std::size_t(channel)]);
    };
    for (std::size_t n = 0; n < frames; ++n) {
        if (stop && n % 65536 == 0 && stop->load())
            return;
        float top = 0;
        for (int c = 0; c < channels; ++c) {
            top = std::max(top, std::abs(float(at(std::ptrdiff_t(n), c))));
            // Between this sample and the next.
            for (const Phase& phase : table) {
                double value = 0;
                for (int j = 0; j < 2 * halfTaps; ++j)
                    value += phase[size_t(j)] * at(std::ptrdiff_t(n) + j - halfTaps + 1, c);
                top = std::max(top, float(std::abs(value)));
            }
        }
        m_peaks[n] = std::max(m_peaks[n], top);
        if (n + 1 < frames)
            m_peaks[n + 1] = top; // the next frame's own peak is added on its turn
        m_highest = std::max(m_highest, top);
    }
}

std::vector<float> PeakLimiter::envelope(double gain, double ceiling) const {
    const std::size_t frames = m_peaks.size();
    std::vector<float> gains(frames, float(gain));
    for (std::size_t n = 0; n < frames; ++n) {
        const double wanted = double(m_peaks[n]) * gain;
        if (wanted > ceiling)
            gains[n] = float(gain * ceiling / wanted);
    }
    // Backwards: the gain falls towards each peak at the attack's rate; forwards: it rises
    // after it at the release's. Each pass only lowers gains, so every peak stays held.
    const float attack = float(std::pow(10, attackDbPerSecond / sampleRate / 20));
    const float release = float(std::pow(10, releaseDbPerSecond / sampleRate / 20));
    for (std::size_t n = frames; n-- > 1;)
        gains[n - 1] = std::min(gains[n - 1], gains[n] * attack);
    for (std::size_t n = 1; n < frames; ++n)
        gains[n] = std::min(gains[n], gains[n - 1] * release);
    return gains;
}

} // namespace corvena
