// Figures for the work done on every edit (a project save) and on every plan (reading the model's
// answer). Run: ./dev bench
#include "agent/agent_parsing.h"
#include "models/sample_plan.h"
#include "platform/clock.h"
#include "projects/project_store.h"
#include "support/memory_preferences.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace corvena;

namespace {

StudioProject project(int i) {
    StudioProject p;
    p.id = QStringLiteral("proj_%1").arg(i);
    p.name = QStringLiteral("Project %1").arg(i);
    p.scenes = samplePlan();
    p.updatedAt = Clock::localIso(1714557600000000 + i);
    return p;
}

// A store holding its full 24 projects.
struct FullStore {
    QTemporaryDir folder;
    test::MemoryPreferences preferences;
    SystemClock clock;
    ProjectStore store{preferences, clock, folder.path()};

    FullStore() {
        for (int i = 0; i < ProjectStore::maxProjects; ++i)
            store.save(project(i));
    }
};

// A save into a full store: the project's file written and fsynced, the folder read to trim.
void saveIntoAFullStore(benchmark::State& state) {
    FullStore full;
    ProjectStore& store = full.store;
    const StudioProject edited = project(7);
    for (auto _ : state)
        store.save(edited);
    state.SetLabel("24 projects of 5 scenes");
}
BENCHMARK(saveIntoAFullStore);

void loadAFullStore(benchmark::State& state) {
    FullStore full;
    ProjectStore& store = full.store;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.load());
}
BENCHMARK(loadAFullStore);

// A typical model answer: prose around a fenced six-scene plan.
void parseAPlan(benchmark::State& state) {
    QString answer = QStringLiteral("Here is your plan:\n```json\n[");
    for (int i = 0; i < 6; ++i)
        answer +=
            QStringLiteral(
                R"({"title": "Scene %1", "type": "bar_chart", "seconds": 4.5, "headline": "Headline %1",
            "subtitle": "A short supporting line", "data": [{"label": "A", "value": 1}, {"label": "B", "value": 2}],
            "image": "ocean waves aerial"},)")
                .arg(i);
    answer.chop(1);
    answer += QStringLiteral("]\n```\nLet me know.");
    for (auto _ : state)
        benchmark::DoNotOptimize(parseScenes(answer));
}
BENCHMARK(parseAPlan);

} // namespace

BENCHMARK_MAIN();
