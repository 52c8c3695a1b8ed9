/*
 * Moves a playhead by the differences between successive elapsed times and stops it at the end.
 */
#include "playback.h"

namespace corvena {

void Playback::start(double total) {
    if (m_playhead >= total)
        m_playhead = 0;
    m_lastTick = std::chrono::microseconds(0);
    m_playing = true;
}

bool Playback::stop() {
    const bool wasPlaying = m_playing;
    m_lastTick = std::chrono::microseconds(0);
    m_playing = false;
    return wasPlaying;
}

bool Playback::advance(std::chrono::microseconds elapsed, double total) {
    if (!m_playing)
        return false;
    // Elapsed counts from the start of playback: ticks at 16000 and 33000 microseconds move the
    // playhead by 0.016 and then 0.017 seconds.
    m_playhead += double((elapsed - m_lastTick).count()) / 1000000.0;
    m_lastTick = elapsed;
    if (m_playhead < total)
        return false;
    m_playhead = total;
    stop();
    return true;
}

} // namespace corvena
