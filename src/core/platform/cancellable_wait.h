#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <utility>

namespace corvena {

// A wait of a set time that can be ended early, awaited directly (co_await wait.ended()). A coroutine
// suspended on a plain timer when its owner goes is resumed only if the event loop lives on,
// and at quit its frame is never freed; the owner cancels this wait in its destructor instead,
// and the coroutine resumes there and then (no queued call that might never run).
class CancellableWait : public QObject {
    Q_OBJECT

public:
    explicit CancellableWait(std::chrono::milliseconds interval) {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] { finish(); });
        m_timer.start(interval);
    }

    // Ends the wait now: the waiting coroutine resumes before this returns.
    void cancel() {
        m_cancelled = true;
        finish();
    }
    bool cancelled() const { return m_cancelled; }

    // co_await wait.ended(): resumes when the time is up or the wait is cancelled.
    struct Ended {
        CancellableWait* wait;
        bool await_ready() const noexcept { return wait->m_finished; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { wait->m_waiter = waiter; }
        void await_resume() const noexcept {}
    };
    Ended ended() { return Ended{this}; }

private:
    void finish() {
        if (m_finished)
            return;
        m_finished = true;
        m_timer.stop();
        // Last: the resumed coroutine may end this object's life.
        if (auto waiter = std::exchange(m_waiter, {}))
            waiter.resume();
    }

    QTimer m_timer;
    std::coroutine_handle<> m_waiter;
    bool m_cancelled = false;
    bool m_finished = false;
};

} // namespace corvena
