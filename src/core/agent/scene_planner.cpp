/*
 * Turns a brief into scenes by awaiting the agent; a std::exception from it becomes either a
 * runtime_error carrying the reason or, when the caller allows it, the sample plan with that
 * reason recorded.
 */
#include "scene_planner.h"

#include "agent_service.h"
#include "models/sample_plan.h"
#include "platform/errors.h"

#include <stdexcept>

namespace corvena {

ScenePlanner::ScenePlanner(AgentService& agent)
    : m_agent(agent) {}

QCoro::Task<ScenePlanner::Plan> ScenePlanner::plan(QString brief, bool sampleFallback,
                                                   QString language) {
    Plan plan;
    try {
        plan.scenes = co_await m_agent.planScenes(std::move(brief), std::move(language));
        co_return plan;
    } catch (const std::exception& error) {
        if (!sampleFallback)
            throw std::runtime_error(
                (QStringLiteral("no plan from the agent: ") + describeFailure(error))
                    .toStdString());
        plan.agentError = describeFailure(error);
    }
    // Success has already returned inside the try, so this point means a caught failure.
    plan.scenes = samplePlan();
    plan.sample = true;
    co_return plan;
}

} // namespace corvena
