#pragma once

#include <QString>

#include <optional>

namespace corvena {

// The platform's auto-update service: it is given an appcast feed and a check interval and then
// checks and installs by itself. Linux desktops have no such service, so this layer only records
// what it was given and refuses nothing; a platform with one would hand the values on here.
class AutoUpdateService {
public:
    // False when the service refuses the address.
    bool setFeedUrl(const QString& url);
    // False when the service refuses the interval.
    bool setScheduledCheckInterval(int seconds);

    const std::optional<QString>& feedUrl() const { return m_feedUrl; }
    const std::optional<int>& checkIntervalSeconds() const { return m_checkIntervalSeconds; }

private:
    std::optional<QString> m_feedUrl;
    std::optional<int> m_checkIntervalSeconds;
};

} // namespace corvena
