#pragma once

#include "platform/http.h"
#include "update_manifest.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace corvena {

// Compares the running version with the version manifest on the update host.
class UpdateChecker {
public:
    UpdateChecker(QString manifestUrl, QString currentVersion,
                  std::chrono::milliseconds deadline = std::chrono::seconds(8));

    const QString& manifestUrl() const { return m_manifestUrl; }
    const QString& currentVersion() const { return m_currentVersion; }

    // None on any failure: no answer, the deadline, a status other than 200, a bad manifest.
    QCoro::Task<std::optional<UpdateInfo>> check();

    // Compares the first three dotted numbers; a piece that is not a number counts as 0.
    bool isNewer(const QString& version) const;

private:
    QString m_manifestUrl;
    QString m_currentVersion;
    std::chrono::milliseconds m_deadline;
    Http m_client;
};

} // namespace corvena
