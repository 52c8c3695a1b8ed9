/*
 * Fetches the manifest over HTTP and leaves its reading and the version comparison to the manifest
 * functions, with the running version as the yardstick.
 */
#include "update_checker.h"

namespace corvena {

UpdateChecker::UpdateChecker(QString manifestUrl, QString currentVersion,
                             std::chrono::milliseconds deadline)
    : m_manifestUrl(std::move(manifestUrl))
    , m_currentVersion(std::move(currentVersion))
    , m_deadline(deadline) {}

QCoro::Task<std::optional<UpdateInfo>> UpdateChecker::check() {
    try {
        const HttpResponse response =
            co_await m_client.get(QUrl(m_manifestUrl), m_deadline, {}, 1024 * 1024);
        if (response.status != 200)
            co_return std::nullopt;
        // An older or equal version also comes back as an info, so the caller has to look at its
        // newer field.
        std::optional<UpdateInfo> info = readManifest(response.body, m_currentVersion);
        co_return info;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

bool UpdateChecker::isNewer(const QString& version) const {
    return isNewerVersion(version, m_currentVersion);
}

} // namespace corvena
