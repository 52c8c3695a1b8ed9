#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace corvena {

// Read-only application assets: the first of the root folders that has the file wins.
class AssetFiles {
public:
    explicit AssetFiles(QStringList roots);

    // The roots for the running executable's folder, see rootsFor.
    static AssetFiles besideExecutable();
    // assets/ beside the executable (a build run in place), then the installed assets folder
    // relative to it (bin/ → share/corvena-studio), so an installed tree works wherever it lies.
    static QStringList rootsFor(const QString& executableDir);

    // The UTF-8 text of a file under a root, or none. Paths that climb out of the roots are
    // refused.
    std::optional<QString> readText(const QString& relativePath) const;

    const QStringList& roots() const { return m_roots; }

private:
    QStringList m_roots;
};

} // namespace corvena
