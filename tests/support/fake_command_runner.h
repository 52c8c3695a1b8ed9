#pragma once

#include "platform/command_runner.h"

#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <functional>
#include <optional>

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

// A loudness pass (an ffmpeg run whose graph names `ebur128@NAME` instances) answered as
// ffmpeg's ebur128 filter ends one: a summary for each instance, every one at -20 LUFS and
// -12 dBTP (no limiter needed). Nothing is written: such a pass writes no file. nullopt for any
// other run.
inline std::optional<CommandResult> loudnessAnswer(const FakeCommandRunner::Call& call) {
    if (call.program != QLatin1String("ffmpeg"))
        return std::nullopt;
    static const QRegularExpression instance(QStringLiteral(R"(ebur128@(\w+))"));
    QString log;
    for (const QString& argument : call.arguments) {
        for (const QRegularExpressionMatch& match : instance.globalMatch(argument))
            log += QStringLiteral("[ebur128@%1 @ 0x1] Summary:\n\n  Integrated loudness:\n"
                                  "    I:         -20.0 LUFS\n    Threshold: -30.0 LUFS\n\n"
                                  "  True peak:\n    Peak:       -12.0 dBFS\n")
                       .arg(match.captured(1));
    }
    if (log.isEmpty())
        return std::nullopt;
    return CommandResult{0, {}, log};
}

} // namespace corvena::test
