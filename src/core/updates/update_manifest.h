#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvena {

struct UpdateInfo {
    bool newer = false;
    QString version;
    QString url;
    std::optional<QString> notes;
};

// Compares the first three dotted numbers; a piece that is not a number counts as 0.
bool isNewerVersion(const QString& version, const QString& currentVersion);

// The version manifest's offer, or none when the body is not a JSON object or a member has the
// wrong kind. Never throws.
std::optional<UpdateInfo> readManifest(const QByteArray& body, const QString& currentVersion);

} // namespace corvena
