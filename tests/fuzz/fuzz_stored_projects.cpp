// libFuzzer target: the project list as older stores kept it under one preference key, read
// for the move into one file per project.
#include "fuzz_support.h"
#include "projects/project_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto projects = corvena::ProjectStore::readList(corvena::fuzz::text(data, size));
    if (!projects)
        return 0; // never throws
    for (const corvena::StudioProject& project : *projects) {
        // What was read is written back (as the project's own file) and read again alike.
        const corvena::StudioProject again =
            corvena::StudioProject::fromJson(corvena::Json::parse(project.toJson().dump()));
        if (again.id != project.id || again.scenes.size() != project.scenes.size())
            __builtin_trap();
    }
    return 0;
}
