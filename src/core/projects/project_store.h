#pragma once

#include "models/studio_project.h"

#include <QList>

namespace corvena {

class Clock;
class Preferences;

// The user's recent projects, kept as one JSON array under the preference key "projects".
// Holds no state of its own: every call reads the store afresh. Never raises.
class ProjectStore {
public:
    static constexpr int maxProjects = 24;

    ProjectStore(Preferences& preferences, const Clock& clock);

    // Stored projects, newest updatedAt first; empty when the store cannot be read.
    QList<StudioProject> load() const;

    // Puts the project first (replacing an entry with its id) and keeps the newest 24.
    void save(const StudioProject& project);

private:
    void keepUnreadable(const QString& text);

    Preferences& m_preferences;
    const Clock& m_clock;
};

} // namespace corvena
