/*
 * Builds three in-memory projects whose save times are all counted back from the caller's clock
 * value, so their ages stay fixed whenever a test runs.
 */
#pragma once

#include "models/sample_plan.h"
#include "models/studio_project.h"
#include "platform/clock.h"

#include <QList>

namespace corvena::test {

// Stored projects as a user would have them: one rendered, two not, saved at different times.
inline QList<StudioProject> fixtureProjects(qint64 nowMicros) {
    // Microseconds, kept 64-bit because 90 * minute is already 5,400,000,000, past the 32-bit
    // range.
    constexpr qint64 minute = 60'000'000;
    StudioProject rendered;
    rendered.id = QStringLiteral("proj_1");
    rendered.name = QStringLiteral("How bees talk to each other");
    rendered.scenes = samplePlan();
    rendered.stage = 6;
    rendered.updatedAt = Clock::localIso(nowMicros - 5 * minute);
    // Only the path text is set; no file is created here.
    rendered.renders = {KeptRender{.path = QStringLiteral("/tmp/corvena-renders/proj_1.mp4"),
                                   .seconds = 23.0,
                                   .bytes = 4'200'000}};
    StudioProject draft;
    draft.id = QStringLiteral("proj_2");
    draft.name = QStringLiteral("A 30s explainer on black holes and why nothing escapes them");
    // At most the first four scenes; mid returns fewer if the plan is shorter.
    draft.scenes = samplePlan().mid(0, 4);
    draft.stage = 2;
    draft.updatedAt = Clock::localIso(nowMicros - 90 * minute);
    StudioProject old;
    old.id = QStringLiteral("proj_3");
    old.name = QStringLiteral("Quarterly numbers");
    old.scenes = samplePlan();
    old.stage = 4;
    // 50 * 60 minutes is 50 hours, so more than two days back.
    old.updatedAt = Clock::localIso(nowMicros - 50 * 60 * minute);
    // Newest save first: 5 minutes, 90 minutes, 50 hours.
    return {rendered, draft, old};
}

} // namespace corvena::test
