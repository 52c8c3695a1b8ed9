/*
 * Derives one crossfade length from the shortest scene.
 */
#include "scene_timing.h"

#include <algorithm>

namespace corvena::timing {

double crossfadeLength(const QList<double>& durations) {
    // The list must not be empty; a shortest of 0.8 gives 0.35.
    const double shortest = *std::min_element(durations.cbegin(), durations.cend());
    return std::clamp(shortest / 2 - 0.05, 0.1, 0.5);
}

} // namespace corvena::timing
