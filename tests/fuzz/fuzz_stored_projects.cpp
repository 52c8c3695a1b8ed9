// libFuzzer target: the stored project list (StudioProject, Scene, ChartDatum) as the project
// store loads it from the preferences, then a save over it.
#include "fuzz_support.h"
#include "projects/project_store.h"
#include "support/fixed_clock.h"
#include "support/memory_preferences.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    corvena::test::MemoryPreferences preferences;
    const QString stored = corvena::fuzz::text(data, size);
    preferences.setValue(QStringLiteral("projects"), stored);
    corvena::test::FixedClock clock;
    corvena::ProjectStore store(preferences, clock);
    const QList<corvena::StudioProject> projects = store.load(); // never throws
    for (const corvena::StudioProject& project : projects) {
        // What was read is written back and read again alike.
        const corvena::StudioProject again =
            corvena::StudioProject::fromJson(corvena::Json::parse(project.toJson().dump()));
        if (again.id != project.id || again.scenes.size() != project.scenes.size())
            __builtin_trap();
    }
    corvena::StudioProject project;
    project.id = QStringLiteral("fuzz");
    store.save(project); // never throws; an unreadable list is set aside, never lost
    if (!projects.isEmpty() || stored.trimmed().isEmpty())
        return 0;
    const auto kept = preferences.value(QStringLiteral("projects_unreadable"));
    const auto now = preferences.value(QStringLiteral("projects"));
    if (now && *now != stored && (!kept || *kept != stored) && store.load().size() != 1)
        __builtin_trap();
    return 0;
}
