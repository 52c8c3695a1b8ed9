/*
 * Opens files and addresses and shows files in their folder, using command lines from the platform
 * profile and starting them through the runner. Both are used again after a wait, so this object
 * and the runner must outlive a pending reveal.
 */
#include "desktop.h"

#include "platform/command_runner.h"

namespace corvena {

SystemDesktop::SystemDesktop(CommandRunner& runner, PlatformProfile profile)
    : m_runner(runner)
    , m_profile(profile) {}

void SystemDesktop::open(const QString& pathOrUrl) {
    const CommandLine command = m_profile.open(pathOrUrl);
    m_runner.spawn(command.program, command.arguments);
}

QCoro::Task<bool> SystemDesktop::openUrl(QString url) {
    CommandLine command = m_profile.open(url);
    // The result is false only if the opener cannot start or fails within three seconds; one still
    // running by then counts as success.
    co_return co_await m_runner.launch(std::move(command.program), std::move(command.arguments),
                                       std::chrono::seconds(3));
}

QCoro::Task<void> SystemDesktop::reveal(QString path) {
    CommandLine command = m_profile.reveal(path);
    // On Windows the command is started without waiting, so its exit code is never consulted and
    // no fallback follows.
    if (m_profile.kind() == PlatformProfile::Kind::windows) {
        m_runner.spawn(command.program, command.arguments);
        co_return;
    }
    bool shown = false;
    try {
        RunOptions options;
        options.timeout = std::chrono::seconds(5);
        const CommandResult result = co_await m_runner.run(std::move(command.program),
                                                           std::move(command.arguments), options);
        shown = result.exitCode == 0;
    } catch (...) {
        // No session bus or no gdbus: fall back below.
    }
    // Reached after a non-zero exit, a failed start or a time-out. The fallback is built from the
    // path again, since the first command was moved away.
    if (!shown) {
        const CommandLine fallback = m_profile.revealFallback(path);
        m_runner.spawn(fallback.program, fallback.arguments);
    }
}

} // namespace corvena
