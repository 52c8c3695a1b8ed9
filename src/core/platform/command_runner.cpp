#include "command_runner.h"

namespace corvena {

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
        bool ok = false;
        const double seconds = result.stdoutText.trimmed().toDouble(&ok);
        co_return ok&& seconds > 0 ? seconds : 0.0;
    } catch (...) {
        co_return 0.0;
    }
}

} // namespace corvena
