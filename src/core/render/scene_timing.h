#pragma once

#include <QList>

// How scenes meet in every renderer's video, and so in the preview's timeline too.
namespace corvena::timing {

// How long the last scene fades to black; the fade starts 0.6 s before the end.
inline constexpr double fadeOutSeconds = 0.55;
// How long consecutive scenes cross-fade: half the shortest duration minus 0.05, within 0.1 and
// 0.5 seconds.
double crossfadeLength(const QList<double>& durations);
// What that is for every plan: a scene lasts at least 1.5 s. Known before the scenes are
// timed, so a narration can be placed clear of the crossfades.
inline constexpr double sceneCrossfade = 0.5;

} // namespace corvena::timing
