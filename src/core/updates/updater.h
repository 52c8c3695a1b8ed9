#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace corvena {

class AutoUpdateService;

// Hands the auto-update service its feed on the update host and its check interval.
class Updater {
public:
    static constexpr int checkIntervalSeconds = 21600; // six hours

    Updater(AutoUpdateService& service, QString updateHost);

    QString feedUrl() const;

    // Completes once the service is configured or has refused; never fails. Start-up does not
    // wait for it.
    QCoro::Task<void> init();

private:
    AutoUpdateService& m_service;
    QString m_updateHost;
};

} // namespace corvena
