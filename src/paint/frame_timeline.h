#pragma once

#include <QList>

#include <optional>

namespace corvena {

// Where each scene sits in the finished video: scenes follow each other, each one overlapping
// the one before by the crossfade length, exactly as the FFmpeg path joins its clips.
// A render knows its scenes' lengths one after another: a timeline of the first scenes holds
// the frames before the next one starts, which show none of the scenes still untimed.
class FrameTimeline {
public:
    static constexpr int fps = 30;

    // durations: each scene's length in seconds, in order; at least one.
    explicit FrameTimeline(QList<double> durations);
    // The first scenes (none yet, or some) of a video of `scenes`, with the crossfade the whole
    // video has (ignored for a single scene).
    FrameTimeline(QList<double> timed, int scenes, double crossfade);

    int sceneCount() const { return m_scenes; }
    int timedScenes() const { return int(m_durations.size()); }
    bool complete() const { return timedScenes() == m_scenes; }
    // For a timed scene.
    double duration(int scene) const { return m_durations[scene]; }
    // For a timed scene, and the one after the last timed.
    double start(int scene) const { return m_starts[scene]; }
    // 0 for a single scene.
    double crossfade() const { return m_crossfade; }
    // The video's length; until every scene is timed, where the next one starts.
    double total() const { return m_total; }
    // The video's frames; until every scene is timed, those before the next one starts.
    int frameCount() const { return m_frameCount; }
    static double frameTime(int frame) { return double(frame) / fps; }

    struct Shown {
        int scene = 0;
        double local = 0; // seconds into the scene
    };
    // What one frame shows: a scene, and during a crossfade the next one over it at mix
    // (0 to 1, growing linearly through the crossfade).
    struct Moment {
        Shown base;
        std::optional<Shown> incoming;
        double mix = 0;
    };
    // For a frame below frameCount().
    Moment at(int frame) const;
    // The last frame that shows a timed scene.
    int lastFrame(int scene) const;

private:
    QList<double> m_durations;
    QList<double> m_starts;
    int m_scenes = 0;
    double m_crossfade = 0;
    double m_total = 0;
    int m_frameCount = 0;
};

} // namespace corvena
