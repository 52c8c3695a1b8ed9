#pragma once

#include "scene_card_painter.h"

namespace corvena {

// When each layer of a scene shows, seconds into the scene, on the FFmpeg path's schedule: the
// kicker fades in over 0.3 s, the headline over 0.45 s, the subtitle (and here the chart with
// it) waits 0.35 s and fades in over 0.4 s; the first scene rises from black over 0.5 s, the
// last one sinks into black over its final 0.6 s.
struct LayerSchedule {
    static constexpr double settled = 0.75; // every layer is fully shown from here on

    static SceneCardValues::Opacity opacity(double local);
    // How much of the scene shows through the black of the video's fade in and fade out.
    static double brightness(double local, double duration, bool first, bool last);
    // Nothing moves: the frame equals the scene's settled frame.
    static bool still(double local, double duration, bool first, bool last);
};

} // namespace corvena
