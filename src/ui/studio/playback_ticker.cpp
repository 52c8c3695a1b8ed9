/*
 * Turns a repeating timer into a callback that receives the microseconds elapsed since start().
 */
#include "playback_ticker.h"

namespace corvena {

namespace {

constexpr int frameMs = 16; // about one frame of a 60 Hz display

} // namespace

PlaybackTicker::PlaybackTicker(Tick tick, QObject* parent)
    : QObject(parent)
    , m_tick(std::move(tick)) {
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(frameMs);
    connect(&m_timer, &QTimer::timeout, this,
            [this] { m_tick(std::chrono::microseconds(m_clock.nsecsElapsed() / 1000)); });
}

// Calling this again restarts the count from zero; a late tick still reports the true elapsed
// time.
void PlaybackTicker::start() {
    m_clock.start();
    m_timer.start();
}

void PlaybackTicker::stop() {
    m_timer.stop();
}

} // namespace corvena
