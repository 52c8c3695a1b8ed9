#include "update_checker.h"

#include "json/json_fields.h"

#include <QStringList>

#include <array>

namespace corvena {

namespace {

std::array<qint64, 3> firstThreeNumbers(const QString& version) {
    std::array<qint64, 3> numbers{0, 0, 0};
    const QStringList pieces = version.split(QLatin1Char('.'));
    for (int i = 0; i < 3 && i < pieces.size(); ++i) {
        bool ok = false;
        const qint64 number = pieces[i].toLongLong(&ok, 10);
        numbers[static_cast<size_t>(i)] = ok ? number : 0;
    }
    return numbers;
}

} // namespace

UpdateChecker::UpdateChecker(QString manifestUrl, QString currentVersion,
                             std::chrono::milliseconds deadline)
    : m_manifestUrl(std::move(manifestUrl))
    , m_currentVersion(std::move(currentVersion))
    , m_deadline(deadline) {}

QCoro::Task<std::optional<UpdateInfo>> UpdateChecker::check() {
    try {
        const HttpResponse response = co_await m_client.get(QUrl(m_manifestUrl), m_deadline);
        if (response.status != 200)
            co_return std::nullopt;
        const Json manifest = Json::parse(response.body.toStdString());
        if (!manifest.is_object())
            co_return std::nullopt;
        UpdateInfo info;
        info.version = json::string(manifest, "version", m_currentVersion);
        info.newer = isNewer(info.version);
        info.url = json::string(manifest, "url", QString());
        info.notes = json::optString(manifest, "notes");
        co_return info;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

bool UpdateChecker::isNewer(const QString& version) const {
    return firstThreeNumbers(version) > firstThreeNumbers(m_currentVersion);
}

} // namespace corvena
