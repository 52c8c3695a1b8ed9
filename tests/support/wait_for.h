#pragma once

#include <QEventLoop>
#include <QTimer>
#include <QtGlobal>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>

namespace corvena::test {

namespace detail {

template <typename T> struct Outcome {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    bool done = false;
};

template <typename T>
QCoro::Task<> drive(QCoro::Task<T> task, Outcome<T>& outcome, QEventLoop& loop) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            outcome.value.emplace(co_await std::move(task));
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    outcome.done = true;
    loop.quit();
}

} // namespace detail

// Runs the event loop until the task completes and returns its value or rethrows its error.
// QCoro's own waitFor never returns when the task throws. A task still running after the guard
// time aborts the test run, since it would outlive what it refers to.
template <typename T>
T waitFor(QCoro::Task<T> task, std::chrono::milliseconds guard = std::chrono::seconds(30)) {
    QEventLoop loop;
    detail::Outcome<T> outcome;
    detail::drive(std::move(task), outcome, loop);
    if (!outcome.done) {
        QTimer guardTimer;
        guardTimer.setSingleShot(true);
        QObject::connect(&guardTimer, &QTimer::timeout, &loop,
                         [] { qFatal("a task did not complete within the test's guard time"); });
        guardTimer.start(guard);
        loop.exec();
    }
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

} // namespace corvena::test
