#pragma once

#include "platform/command_runner.h"
#include "platform/platform_profile.h"

#include <QProcessEnvironment>

namespace corvena {

class SystemCommandRunner final : public CommandRunner {
public:
    explicit SystemCommandRunner(PlatformProfile profile = PlatformProfile::host());

    QCoro::Task<CommandResult> run(QString program, QStringList arguments,
                                   RunOptions options = {}) override;
    bool spawn(QString program, QStringList arguments) override;
    QCoro::Task<bool> exists(QString tool) override;

    const PlatformProfile& profile() const { return m_profile; }

    // The application's environment with PATH replaced by the widened one, made afresh on
    // every call.
    QProcessEnvironment childEnvironment() const;
    // A bare name resolved on the widened PATH, so the child's search path also finds the tool.
    QString resolve(const QString& program, const QProcessEnvironment& environment) const;

private:
    PlatformProfile m_profile;
};

} // namespace corvena
