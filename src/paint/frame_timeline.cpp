/*
 * Turns scene lengths into start times and a frame count, then tells which scene, or pair of
 * scenes, a frame shows. The constructor does the sums; at() and lastFrame() only read them. Two 5
 * s scenes with a 0.5 s crossfade start at 0 and 4.5 s and make 9.5 s, or 285 frames.
 */
#include "frame_timeline.h"

#include "render/scene_timing.h"

#include <algorithm>
#include <cmath>

namespace corvena {

namespace {

double crossfadeOf(const QList<double>& durations) {
    return durations.size() > 1 ? timing::crossfadeLength(durations) : 0;
}

} // namespace

// durations is copied into the first argument, not moved, since the other two arguments still read
// it and their order of evaluation is not fixed.
FrameTimeline::FrameTimeline(QList<double> durations)
    : FrameTimeline(durations, int(durations.size()), crossfadeOf(durations)) {}

FrameTimeline::FrameTimeline(QList<double> timed, int scenes, double crossfade)
    : m_durations(std::move(timed))
    , m_scenes(std::max(scenes, int(m_durations.size())))
    , m_crossfade(m_scenes > 1 ? crossfade : 0) {
    double at = 0;
    for (const double duration : m_durations) {
        m_starts << at;
        at += duration - m_crossfade;
    }
    if (complete()) {
        m_total = at + m_crossfade;
        m_frameCount = std::max(1, int(std::lround(m_total * fps)));
        return;
    }
    // One extra start, for the scene not yet timed, lets start() and lastFrame() look one past the
    // last timed scene.
    m_starts << at;
    m_total = at;
    // The frames at() places before the next scene's start.
    int frames = std::max(0, int(std::ceil(at * fps)) - 1);
    // Uses the same tolerance as at(). A next start of 4.5 s gives 135 frames: frame 134 lies
    // before it, frame 135 on it.
    while (frames > 0 && frameTime(frames - 1) + 1e-9 >= at)
        --frames;
    while (frameTime(frames) + 1e-9 < at)
        ++frames;
    m_frameCount = frames;
}

FrameTimeline::Moment FrameTimeline::at(int frame) const {
    const double t = frameTime(frame);
    // The last scene that has started; scenes start in order.
    int scene = 0;
    while (scene + 1 < timedScenes() && m_starts[scene + 1] <= t + 1e-9)
        ++scene;
    Moment moment;
    if (scene > 0 && t < m_starts[scene] + m_crossfade - 1e-9) {
        moment.base = {scene - 1, t - m_starts[scene - 1]};
        moment.incoming = Shown{scene, t - m_starts[scene]};
        moment.mix = std::clamp((t - m_starts[scene]) / m_crossfade, 0.0, 1.0);
    } else {
        moment.base = {scene, t - m_starts[scene]};
    }
    return moment;
}

int FrameTimeline::lastFrame(int scene) const {
    if (scene + 1 >= sceneCount())
        return m_frameCount - 1;
    // The scene is on screen until the next one's crossfade ends, also past the frames timed
    // so far.
    const int last = int(std::ceil((m_starts[scene + 1] + m_crossfade) * fps));
    return complete() ? std::min(m_frameCount - 1, last) : last;
}

} // namespace corvena
