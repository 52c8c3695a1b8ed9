#pragma once

#include "platform_profile.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace corvena {

class CommandRunner;

// Hands files and addresses to the desktop: open with the default application, show in the
// file manager.
class Desktop {
public:
    virtual ~Desktop() = default;
    virtual void open(const QString& pathOrUrl) = 0;
    // An address in the default browser; false, soon, when no browser could be started.
    virtual QCoro::Task<bool> openUrl(QString url) = 0;
    virtual QCoro::Task<void> reveal(QString path) = 0;
};

class SystemDesktop final : public Desktop {
public:
    SystemDesktop(CommandRunner& runner, PlatformProfile profile = PlatformProfile::host());

    void open(const QString& pathOrUrl) override;
    // Linux: xdg-open, which ends at once with a failure when no browser is there.
    QCoro::Task<bool> openUrl(QString url) override;
    // Linux: the file manager's ShowItems over D-Bus, else the file's folder opened.
    QCoro::Task<void> reveal(QString path) override;

private:
    CommandRunner& m_runner;
    PlatformProfile m_profile;
};

} // namespace corvena
