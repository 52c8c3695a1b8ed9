#include "mix_mastering.h"

#include "loudness_meter.h"
#include "peak_limiter.h"
#include "platform/errors.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace corvena {

namespace {

// The limiter holds true peaks at −2.5 dBTP: the AAC encode after it (192k) lifts a limited
// mix's true peak by up to about 0.7 dB, and this keeps the file under the −1 dBTP ceiling.
constexpr double limiterCeilingDb = -2.5;
// The make-up after limiting is bounded, so a mix of nothing but peaks is never driven into
// distortion.
constexpr double maxPushDb = 6;
constexpr double silent = -69;

void checkGoing(const std::atomic<bool>* stop) {
    if (stop && stop->load())
        throw RenderException(QStringLiteral("the render was interrupted"));
}

double linear(double db) {
    return std::pow(10, db / 20);
}

// A signal brought to `target` LUFS under `ceiling` (linear): its gain, and the limiter's
// envelope when the gain alone would pass the ceiling.
struct Levelled {
    double gainDb = 0;
    std::optional<std::vector<float>> envelope;
    double loudness = -70;
};

std::vector<float> applied(const std::vector<float>& samples, int channels, double gainDb,
                           const std::optional<std::vector<float>>& envelope) {
    std::vector<float> out(samples.size());
    const float gain = float(linear(gainDb));
    const std::size_t frames = samples.size() / std::size_t(channels);
    for (std::size_t n = 0; n < frames; ++n) {
        const float g = envelope ? (*envelope)[n] : gain;
        for (int c = 0; c < channels; ++c) {
            const std::size_t i = n * std::size_t(channels) + std::size_t(c);
            out[i] = samples[i] * g;
        }
    }
    return out;
}

Levelled level(const std::vector<float>& samples, int channels, const PeakLimiter& limiter,
               double measured, double target, double ceiling, const std::atomic<bool>* stop) {
    Levelled result;
    const std::size_t frames = samples.size() / std::size_t(channels);
    result.gainDb = target - measured;
    result.loudness = target;
    if (!limiter.needed(linear(result.gainDb), ceiling))
        return result;
    // Each pass gives back the loudness the limiter took; it takes more as it is pushed.
    const double unlimited = result.gainDb;
    for (int pass = 0; pass < 4; ++pass) {
        checkGoing(stop);
        result.envelope = limiter.envelope(linear(result.gainDb), ceiling);
        const std::vector<float> limited = applied(samples, channels, 0, result.envelope);
        result.loudness = LoudnessMeter::integrated(limited.data(), frames, channels);
        const double off = target - result.loudness;
        if (std::abs(off) < 0.05 || result.gainDb >= unlimited + maxPushDb)
            break;
        result.gainDb = std::min(result.gainDb + off, unlimited + maxPushDb);
    }
    return result;
}

} // namespace

MasteredSound MixMastering::master(const SoundStems& stems, const std::atomic<bool>* stop) {
    MasteredSound sound;
    const int vc = std::max(1, stems.voiceChannels);
    const std::size_t frames = stems.voice.size() / std::size_t(vc);
    const std::size_t bedFrames = stems.bed.size() / 2;
    sound.stereo.assign(2 * frames, 0.0f);
    const double ceiling = linear(limiterCeilingDb);
    const double voiceLoudness = LoudnessMeter::integrated(stems.voice.data(), frames, vc);
    const bool voiced = voiceLoudness > silent;
    const LoudnessReading bedReading = stems.bed.empty()
                                           ? LoudnessReading{}
                                           : LoudnessMeter::measure(stems.bed.data(), bedFrames, 2);
    const bool bedded = bedReading.integrated > silent;

    if (!voiced && !bedded)
        return sound;
    checkGoing(stop);
    if (!voiced) {
        // Music alone: the bed itself is brought to the target.
        const PeakLimiter limiter(stems.bed.data(), bedFrames, 2, stop);
        checkGoing(stop);
        const Levelled bed = level(stems.bed, 2, limiter, bedReading.integrated,
                                   soundmix::targetLoudness, ceiling, stop);
        const std::vector<float> out = applied(stems.bed, 2, bed.gainDb, bed.envelope);
        std::copy_n(out.begin(), std::min(out.size(), sound.stereo.size()), sound.stereo.begin());
        sound.bedGainDb = bed.gainDb;
        sound.limited = bool(bed.envelope);
        return sound;
    }

    // The bed's level while the voice speaks: what its level is set against.
    double bedSpeaking = -70;
    if (bedded) {
        bedSpeaking =
            stems.spans.isEmpty()
                ? bedReading.integrated
                : LoudnessMeter::measure(stems.bed.data(), bedFrames, 2, stems.spans).integrated;
        if (bedSpeaking <= silent)
            bedSpeaking = bedReading.integrated;
    }
    const PeakLimiter limiter(stems.voice.data(), frames, vc, stop);
    checkGoing(stop);
    const double bedPeak = bedded ? linear(bedReading.truePeak) : 0;
    double voiceTarget = soundmix::targetLoudness;
    Levelled voice;
    for (int round = 0; round < 4; ++round) {
        const double bedGainDb = bedded ? voiceTarget - bedSpeaking + stems.bedLevelDb : 0.0;
        // The bed's own peak is the voice limiter's headroom: their sum stays under the ceiling.
        const double voiceCeiling = std::max(ceiling - bedPeak * linear(bedGainDb), ceiling / 4);
        voice = level(stems.voice, vc, limiter, voiceLoudness, voiceTarget, voiceCeiling, stop);
        const double bedGain = linear(voice.loudness - bedSpeaking + stems.bedLevelDb);
        sound.bedGainDb = bedded ? voice.loudness - bedSpeaking + stems.bedLevelDb : 0;
        const std::vector<float> mastered = applied(stems.voice, vc, voice.gainDb, voice.envelope);
        for (std::size_t n = 0; n < frames; ++n) {
            for (int c = 0; c < 2; ++c) {
                const float v = mastered[n * std::size_t(vc) + std::size_t(std::min(c, vc - 1))];
                const float b = bedded && n < bedFrames ? stems.bed[2 * n + std::size_t(c)] : 0.0f;
                sound.stereo[2 * n + std::size_t(c)] = v + float(bedGain) * b;
            }
        }
        if (!bedded)
            break;
        const double mix = LoudnessMeter::integrated(sound.stereo.data(), frames, 2);
        const double off = soundmix::targetLoudness - mix;
        if (std::abs(off) < 0.05)
            break;
        voiceTarget += off;
    }
    sound.voiceGainDb = voice.gainDb;
    sound.limited = bool(voice.envelope);
    if (bedded) {
        // A plan of long pauses under a voice of high peaks: the bed between the narration pulls
        // the whole under the target by more than the voice's bounded make-up gives back. The
        // rest is given to the whole mix, through the limiter: the loudness every video has
        // comes before the bed's level.
        const double mix = LoudnessMeter::integrated(sound.stereo.data(), frames, 2);
        if (std::abs(soundmix::targetLoudness - mix) > 0.1) {
            const PeakLimiter whole(sound.stereo.data(), frames, 2, stop);
            checkGoing(stop);
            const Levelled rest =
                level(sound.stereo, 2, whole, mix, soundmix::targetLoudness, ceiling, stop);
            sound.stereo = applied(sound.stereo, 2, rest.gainDb, rest.envelope);
            sound.limited = sound.limited || bool(rest.envelope);
        }
    }
    return sound;
}

} // namespace corvena
