#pragma once

#include <QString>

#include <array>

namespace corvena {

// Status of a production stage: finished, waiting for the user's approval, still ahead.
enum class WorkStatus { done, awaiting, pending };

struct PipelineStage {
    QString name;
    WorkStatus status;
};

// The seven production stages in order, with the statuses shown at the default stage 2.
// A project's stage is an index into this list.
inline const std::array<PipelineStage, 7> pipelineStages{{
    {QStringLiteral("idea"), WorkStatus::done},
    {QStringLiteral("script"), WorkStatus::done},
    {QStringLiteral("scene_plan"), WorkStatus::awaiting},
    {QStringLiteral("assets"), WorkStatus::pending},
    {QStringLiteral("edit"), WorkStatus::pending},
    {QStringLiteral("compose"), WorkStatus::pending},
    {QStringLiteral("publish"), WorkStatus::pending},
}};

// The status a stage shows for a project standing at currentStage.
constexpr WorkStatus stageStatus(int stageIndex, int currentStage) {
    if (stageIndex < currentStage)
        return WorkStatus::done;
    return stageIndex == currentStage ? WorkStatus::awaiting : WorkStatus::pending;
}

} // namespace corvena
