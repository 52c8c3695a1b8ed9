#include "updater.h"

#include "updates/auto_update_service.h"

namespace corvena {

Updater::Updater(AutoUpdateService& service, QString updateHost)
    : m_service(service)
    , m_updateHost(std::move(updateHost)) {}

QString Updater::feedUrl() const {
    return m_updateHost + QStringLiteral("/appcast-win.xml");
}

QCoro::Task<void> Updater::init() {
    try {
        if (m_service.setFeedUrl(feedUrl()))
            m_service.setScheduledCheckInterval(checkIntervalSeconds);
    } catch (...) {
        // Nobody awaits this; a refusal leaves the service unconfigured.
    }
    co_return;
}

} // namespace corvena
