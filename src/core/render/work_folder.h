#pragma once

#include <QString>

#include <optional>

namespace corvena {

// A render's own folder, parent/PREFIX-XXXXXX, removed with everything in it when the object is
// destroyed. Its owner holds an flock on the folder's ".owner" file for as long as it lives, so a
// folder whose owner was killed (kill -9, a crash, a power cut) is told from one in use by the
// free lock, and the next render removes it.
class WorkFolder {
public:
    // The new folder; none when it cannot be made.
    static std::optional<WorkFolder> make(const QString& parent, const QString& prefix);
    // Removes parent's PREFIX-* folders that no live process owns; returns how many. Folders
    // without an owner file (an older version's) go once they are an hour old.
    static int sweepStale(const QString& parent, const QString& prefix);

    WorkFolder(WorkFolder&& other) noexcept;
    WorkFolder& operator=(WorkFolder&& other) noexcept;
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    ~WorkFolder();

    const QString& path() const { return m_path; }

    static QString ownerFileName() { return QStringLiteral(".owner"); }

private:
    WorkFolder(QString path, int lock)
        : m_path(std::move(path))
        , m_lock(lock) {}
    void release();

    QString m_path;
    int m_lock = -1;
};

} // namespace corvena
