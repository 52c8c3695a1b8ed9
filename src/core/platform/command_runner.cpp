/*
 * Measures a media file by running ffprobe and parsing the bare number it prints.
 */
#include "command_runner.h"

#include "probe_duration.h"

namespace corvena {

// The path is taken by value, so it outlives the suspension; the runner is a reference and must
// stay alive until the task ends.
QCoro::Task<double> mediaDurationSeconds(CommandRunner& runner, QString path) {
    try {
        QStringList arguments{QStringLiteral("-v"),
                              QStringLiteral("error"),
                              QStringLiteral("-show_entries"),
                              QStringLiteral("format=duration"),
                              QStringLiteral("-of"),
                              QStringLiteral("default=noprint_wrappers=1:nokey=1"),
                              path};
        const CommandResult result =
            co_await runner.run(QStringLiteral("ffprobe"), std::move(arguments));
        co_return probeDurationSeconds(result.stdoutText);
    } catch (...) {
        // Covers a tool that cannot start as well as a time-out.
        co_return 0.0;
    }
}

} // namespace corvena
