#pragma once

#include <QList>

#include <optional>

namespace corvena {

// Where each scene sits in the finished video: scenes follow each other, each one overlapping
// the one before by the crossfade length, exactly as the FFmpeg path joins its clips.
class FrameTimeline {
public:
    static constexpr int fps = 30;

    // durations: each scene's length in seconds, in order; at least one.
    explicit FrameTimeline(QList<double> durations);

    int sceneCount() const { return int(m_durations.size()); }
    double duration(int scene) const { return m_durations[scene]; }
    double start(int scene) const { return m_starts[scene]; }
    // 0 for a single scene.
    double crossfade() const { return m_crossfade; }
    double total() const { return m_total; }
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
    Moment at(int frame) const;
    // The last frame that shows the scene.
    int lastFrame(int scene) const;

private:
    QList<double> m_durations;
    QList<double> m_starts;
    double m_crossfade = 0;
    double m_total = 0;
    int m_frameCount = 0;
};

} // namespace corvena
