/*
 * Maps a scene's local time to layer opacities, to the fade from and to black, and to whether the
 * picture has settled. Results depend on the arguments alone, so frames can be asked for in any
 * order.
 */
#include "layer_schedule.h"

#include "render/scene_timing.h"

#include <algorithm>

namespace corvena {

namespace {

double ramp(double t, double delay, double length) {
    return std::clamp((t - delay) / length, 0.0, 1.0);
}

} // namespace

SceneCardValues::Opacity LayerSchedule::opacity(double local) {
    SceneCardValues::Opacity opacity;
    opacity.title = ramp(local, 0, 0.3);
    opacity.headline = ramp(local, 0, 0.45);
    opacity.subtitle = ramp(local, 0.35, 0.4);
    opacity.chart = opacity.subtitle;
    return opacity;
}

double LayerSchedule::brightness(double local, double duration, bool first, bool last) {
    double shown = 1;
    if (first)
        shown = std::min(shown, ramp(local, 0, 0.5));
    // A last scene shorter than 0.6 s begins to sink at once, because the fade's start is held at
    // 0.
    if (last)
        shown =
            std::min(shown, 1 - ramp(local, std::max(0.0, duration - 0.6), timing::fadeOutSeconds));
    return shown;
}

bool LayerSchedule::still(double local, double duration, bool first, bool last) {
    // The time test also rules out the fade's first instant, when brightness is still 1.
    return local >= settled && brightness(local, duration, first, last) >= 1.0 &&
           !(last && local >= duration - 0.6);
}

} // namespace corvena
