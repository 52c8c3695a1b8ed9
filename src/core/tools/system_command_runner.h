#pragma once

#include "platform/command_runner.h"
#include "platform/platform_profile.h"

#include <QList>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>

#include <memory>

namespace corvena {

class SystemCommandRunner final : public CommandRunner {
public:
    explicit SystemCommandRunner(PlatformProfile profile = PlatformProfile::host());
    // Runs still waiting end at once (ProcessError: their tool is killed), so no coroutine is
    // left pending when the application quits.
    ~SystemCommandRunner() override;

    QCoro::Task<CommandResult> run(QString program, QStringList arguments,
                                   RunOptions options = {}) override;
    bool spawn(QString program, QStringList arguments) override;
    QCoro::Task<bool> launch(QString program, QStringList arguments,
                             std::chrono::milliseconds moment) override;
    QCoro::Task<bool> exists(QString tool) override;

    const PlatformProfile& profile() const { return m_profile; }

    // Kills every tool still running (their runs complete as crashed) and refuses new runs with
    // ProcessError: how an interrupted command line ends its tools before it exits.
    void stopAll();

    // The application's environment with PATH replaced by the widened one, made afresh on
    // every call.
    QProcessEnvironment childEnvironment() const;
    // A bare name resolved on the widened PATH, so the child's search path also finds the tool.
    QString resolve(const QString& program, const QProcessEnvironment& environment) const;

private:
    // Shared with the runs in flight, which may outlive a call to stopAll.
    struct Running {
        QList<QPointer<QProcess>> processes;
        QList<QPointer<QObject>> watches; // the ProcessWatch of each run in flight
        bool stopped = false;
    };

    PlatformProfile m_profile;
    std::shared_ptr<Running> m_running = std::make_shared<Running>();
};

} // namespace corvena
