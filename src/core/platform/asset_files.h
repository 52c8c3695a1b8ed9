#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace corvena {

// Read-only application assets: the first of the root folders that has the file wins.
class AssetFiles {
public:
    explicit AssetFiles(QStringList roots);

    // assets/ beside the executable, then the source tree's assets/ for builds run in place.
    static AssetFiles besideExecutable();

    // The UTF-8 text of a file under a root, or none. Paths that climb out of the roots are
    // refused.
    std::optional<QString> readText(const QString& relativePath) const;

    const QStringList& roots() const { return m_roots; }

private:
    QStringList m_roots;
};

} // namespace corvena
