#pragma once

#include "models/studio_project.h"

#include <QFileSystemWatcher>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

namespace corvena {

class Clock;
class Preferences;

// The user's recent projects, one JSON file per project in the projects folder of the data
// folder, so that two windows saving different projects never write the same file. The set of
// files is the list; every call reads the folder afresh, and changes to the set (a save, the
// trim to 24, the move of an older store) happen under one lock file. Each file is replaced
// atomically, so a crash leaves the old project or the new one.
//
// Stores before this one kept the whole list as one JSON text under the preference key
// "projects": load() moves it into files once, and removes the key only after every project
// in it is written.
//
// changed() follows the folder: this store's own writes and removals, and, once watch() is
// called, any other process's files.
class ProjectStore : public QObject {
    Q_OBJECT

public:
    static constexpr int maxProjects = 24;

    // dataFolder holds projects/ (the store) and renders/ (the copies of finished renders).
    ProjectStore(Preferences& preferences, const Clock& clock, QString dataFolder);
    ~ProjectStore() override = default;

    // Watches the projects folder (making it when missing), so that changed() also follows
    // other processes' writes.
    void watch();

    // The data folder of the current environment: $XDG_DATA_HOME/Corvena/Corvena Studio.
    static QString defaultDataFolder();
    QString projectsFolder() const;
    // Where the studio keeps each project's finished render.
    QString rendersFolder() const;

    // Stored projects, newest updatedAt first; a file that cannot be read is left out (and
    // left in place). Moves a list stored under the older preference key first. Never raises.
    QList<StudioProject> load() const;

    // Writes the project's file, then trims the store to the newest 24, removing the renders of
    // the projects that leave it. The reason when the project could not be written, none when
    // it is saved. Touches only files, so it may run on any thread. Never raises.
    // Virtual so that tests can count and fail saves.
    virtual std::optional<QString> save(const StudioProject& project);

    // The stored project with this id, read afresh; none when there is no readable file.
    std::optional<StudioProject> read(const QString& id) const;
    // Gives the stored project a new name. The reason when it could not be done.
    std::optional<QString> rename(const QString& id, const QString& name);
    // A copy of the stored project under a new id and "NAME (copy)", without its renders.
    std::optional<StudioProject> duplicate(const QString& id);
    // Removes the project's file and the studio's copies of its renders. The reason when the
    // file could not be removed.
    std::optional<QString> remove(const QString& id);

    // The stored list of the older single-key store, newest first; none when the text is not
    // such a list.
    static std::optional<QList<StudioProject>> readList(const QString& text);

Q_SIGNALS:
    // The set of projects or one of them changed; coalesced, on the store's thread.
    void changed();

private:
    struct Stored {
        QString file;
        StudioProject project;
    };
    QList<Stored> readFolder() const;
    QString fileFor(const QString& id) const;
    void moveSingleKeyList() const;
    void keepUnreadable(const QString& text) const;
    void trim(const QString& keptId);
    void removeRender(const StudioProject& project) const;
    // Any thread: changed() is emitted once on the store's thread.
    void noteChange();

    Preferences& m_preferences;
    const Clock& m_clock;
    QString m_dataFolder;
    QFileSystemWatcher m_watcher;
    QTimer m_changeNotice; // merges a burst of changes into one changed()
};

} // namespace corvena
