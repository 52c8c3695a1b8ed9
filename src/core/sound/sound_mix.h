#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvena {

// Where the voice speaks in the finished video, in seconds.
struct SpeechSpan {
    double start = 0;
    double end = 0;
};

// A music file as the mix uses it: its measured length and the level the user chose.
struct MusicInput {
    QString path;
    double length = 0;    // seconds, as ffprobe measured it
    double levelDb = -18; // the bed's loudness against the voice's while the voice speaks
};

// Integrated loudness (LUFS) and true peak (dBTP), as EBU R 128 measures them.
struct LoudnessReading {
    double integrated = -70;
    double truePeak = -70;
};

// The audio of every render ends here: an optional music bed under the voice, ducked from the
// narration's known spans, laid out by filter graph text over the voice's label; the gains, the
// limiting and the mix are settled in memory (see AudioMaster and MixMastering), so that every
// video plays at the same loudness.
namespace soundmix {

inline constexpr double targetLoudness = -14; // LUFS, what major video sites play at
inline constexpr double peakCeiling = -1;     // dBTP
inline constexpr double fadeIn = 1.5;
inline constexpr double fadeOut = 3;
inline constexpr double duckAttack = 0.15; // the bed is down this long before each span
inline constexpr double duckRelease = 0.4; // and comes back over this long after it
inline constexpr double gapLift = 10;      // dB the bed rises by between narration
inline constexpr int maxLoopCopies = 48;   // beyond this a short file loops without crossfades

// How many copies of the file, joined with short crossfades, cover total seconds.
int loopCopies(const MusicInput& music, double total);
// The crossfade between two copies of a looping file.
double loopCrossfade(const MusicInput& music);

// Input `input`'s first audio stream at the mix's rate and layout, into [label].
QString conform(int input, const QString& label);

// Input arguments for the music, once per copy (after the renderer's own inputs).
QStringList musicInputs(const MusicInput& music, double total);

// The bed: copies joined (or the file cut) to total seconds, faded in and out, gainDb applied,
// ducked under the spans; ends in [label]. firstInput: the input index of the first copy.
QString bedChain(const MusicInput& music, int firstInput, double total, double gainDb,
                 const QList<SpeechSpan>& spans, const QString& label);

// The ducking gain as an ffmpeg expression of t: speechDb during the spans (reached
// duckAttack before each and left over duckRelease after it), speechDb + gapLift elsewhere.
QString duckExpression(const QList<SpeechSpan>& spans, double speechDb);

} // namespace soundmix
} // namespace corvena
