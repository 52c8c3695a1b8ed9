#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <chrono>

namespace corvena::test {

// Runs the event loop until the condition holds or the time is up; returns the condition.
template <typename Condition>
bool settleUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeout.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Views replaced with deleteLater go here, as they would in the application's loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

} // namespace corvena::test
