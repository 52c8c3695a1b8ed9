/*
 * Finds bundled text files by trying a list of root folders in order. The roots are either given
 * or derived from the executable's folder, and are fixed at construction.
 */
#include "asset_files.h"

#include "build_config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace corvena {

AssetFiles::AssetFiles(QStringList roots)
    : m_roots(std::move(roots)) {}

AssetFiles AssetFiles::besideExecutable() {
    // The executable's folder is known only once the application object exists; without it there
    // are no roots and every readText gives none.
    if (!QCoreApplication::instance())
        return AssetFiles({});
    return AssetFiles(rootsFor(QCoreApplication::applicationDirPath()));
}

QStringList AssetFiles::rootsFor(const QString& executableDir) {
    return {executableDir + QStringLiteral("/assets"),
            QDir::cleanPath(executableDir + QLatin1Char('/') +
                            QString::fromUtf8(CORVENA_ASSETS_FROM_BINDIR))};
}

std::optional<QString> AssetFiles::readText(const QString& relativePath) const {
    // Cleaned before the checks, so a climb hidden inside shows up: "a/../../b" becomes "../b" and
    // is refused.
    const QString cleaned = QDir::cleanPath(relativePath);
    if (cleaned.isEmpty() || QDir::isAbsolutePath(cleaned) || cleaned == QLatin1String("..") ||
        cleaned.startsWith(QStringLiteral("../")))
        return std::nullopt;
    for (const QString& root : m_roots) {
        QFile file(root + QLatin1Char('/') + cleaned);
        if (file.open(QIODevice::ReadOnly))
            return QString::fromUtf8(file.readAll());
    }
    return std::nullopt;
}

} // namespace corvena
