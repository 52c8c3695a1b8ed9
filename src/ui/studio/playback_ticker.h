#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace corvena {

// The per-frame ticker of playback: runs only while started, and reports each frame the time
// since it was started, from a monotonic clock.
class PlaybackTicker : public QObject {
    Q_OBJECT

public:
    using Tick = std::function<void(std::chrono::microseconds elapsed)>;

    explicit PlaybackTicker(Tick tick, QObject* parent = nullptr);

    void start();
    void stop();
    bool running() const { return m_timer.isActive(); }

private:
    Tick m_tick;
    QTimer m_timer;
    QElapsedTimer m_clock;
};

} // namespace corvena
