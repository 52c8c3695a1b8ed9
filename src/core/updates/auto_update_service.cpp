/*
 * Keeps the latest feed address and interval for the getters; both setters accept every value.
 */
#include "auto_update_service.h"

namespace corvena {

bool AutoUpdateService::setFeedUrl(const QString& url) {
    m_feedUrl = url;
    return true;
}

bool AutoUpdateService::setScheduledCheckInterval(int seconds) {
    m_checkIntervalSeconds = seconds;
    return true;
}

} // namespace corvena
