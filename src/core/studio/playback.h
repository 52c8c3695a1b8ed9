#pragma once

#include <chrono>

namespace corvena {

// The playhead and whether it runs. The view's frame ticker reports the time since playback
// started; each report moves the playhead by the time since the last one.
class Playback {
public:
    double playhead() const { return m_playhead; }
    bool playing() const { return m_playing; }

    // Starts from the playhead, or from 0 when it is at or past the end.
    void start(double total);
    // Answers whether it was playing.
    bool stop();
    // Answers whether this tick reached the end (the playhead then rests exactly there, stopped).
    bool advance(std::chrono::microseconds elapsed, double total);
    void seek(double seconds) { m_playhead = seconds; }

private:
    double m_playhead = 0;
    bool m_playing = false;
    std::chrono::microseconds m_lastTick{0};
};

} // namespace corvena
