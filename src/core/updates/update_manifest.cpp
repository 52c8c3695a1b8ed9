/*
 * Reads the update manifest and decides whether its version is ahead of the running one, number by
 * number.
 */
#include "update_manifest.h"

#include "json/json_reader.h"

#include <QStringList>

#include <array>

namespace corvena {

namespace {

// Missing pieces stay 0, so 2.1 gives 2, 1, 0; in 1.4.0-beta the last piece is not a number and
// also gives 0.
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

bool isNewerVersion(const QString& version, const QString& currentVersion) {
    // Arrays compare from the first element on, so 1.10.0 is newer than 1.9.9 because 10 exceeds
    // 9.
    return firstThreeNumbers(version) > firstThreeNumbers(currentVersion);
}

std::optional<UpdateInfo> readManifest(const QByteArray& body, const QString& currentVersion) {
    try {
        const Json manifest = json::parse(body, QStringLiteral("the update manifest"));
        if (!manifest.is_object())
            return std::nullopt;
        UpdateInfo info;
        // A manifest without a version takes the running one, which compares as equal and so not
        // newer.
        info.version = json::string(manifest, "version", currentVersion);
        info.newer = isNewerVersion(info.version, currentVersion);
        info.url = json::string(manifest, "url", QString());
        info.notes = json::optString(manifest, "notes");
        return info;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace corvena
