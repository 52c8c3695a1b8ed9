#include "frame_timeline.h"

#include "render/scene_timing.h"

#include <algorithm>
#include <cmath>

namespace corvena {

FrameTimeline::FrameTimeline(QList<double> durations)
    : m_durations(std::move(durations)) {
    m_crossfade = m_durations.size() > 1 ? timing::crossfadeLength(m_durations) : 0;
    double at = 0;
    for (const double duration : m_durations) {
        m_starts << at;
        at += duration - m_crossfade;
    }
    m_total = at + m_crossfade;
    m_frameCount = std::max(1, int(std::lround(m_total * fps)));
}

FrameTimeline::Moment FrameTimeline::at(int frame) const {
    const double t = frameTime(frame);
    // The last scene that has started; scenes start in order.
    int scene = 0;
    while (scene + 1 < sceneCount() && m_starts[scene + 1] <= t + 1e-9)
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
    // The scene is on screen until the next one's crossfade ends.
    const double end = m_starts[scene + 1] + m_crossfade;
    return std::min(m_frameCount - 1, int(std::ceil(end * fps)));
}

} // namespace corvena
