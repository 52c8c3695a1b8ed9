#pragma once

#include "platform/command_runner.h"

#include <QList>
#include <QMap>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <functional>

namespace corvena::test {

// A command runner for tests where the exact command line is what matters: it records every
// call and answers from canned results instead of starting anything.
class FakeCommandRunner final : public CommandRunner {
public:
    struct Call {
        QString program;
        QStringList arguments;
        RunOptions options;
    };

    QList<Call> runs;
    QList<Call> spawns;
    QMap<QString, bool> found; // tool name to exists() answer; absent means false
    CommandResult result;      // what every run() answers, unless answer is set
    std::function<CommandResult(const Call&)> answer;
    std::chrono::milliseconds existsDelay{0};
    std::chrono::milliseconds runDelay{0};
    bool spawnStarts = true;

    QCoro::Task<CommandResult> run(QString program, QStringList arguments,
                                   RunOptions options = {}) override {
        runs.append({program, arguments, options});
        if (runDelay.count() > 0) {
            QTimer timer;
            timer.start(runDelay);
            co_await timer;
        }
        co_return answer ? answer(runs.last()) : result;
    }

    bool spawn(QString program, QStringList arguments) override {
        spawns.append({program, arguments, {}});
        return spawnStarts;
    }

    // Recorded with the spawns; answers spawnStarts.
    QCoro::Task<bool> launch(QString program, QStringList arguments,
                             std::chrono::milliseconds) override {
        spawns.append({program, arguments, {}});
        co_return spawnStarts;
    }

    QCoro::Task<bool> exists(QString tool) override {
        if (existsDelay.count() > 0) {
            QTimer timer;
            timer.start(existsDelay);
            co_await timer;
        }
        co_return found.value(tool, false);
    }
};

} // namespace corvena::test
