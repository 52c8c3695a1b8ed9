#pragma once

#include "models/scene.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

namespace corvena {

class AgentService;

// The plan for a brief that the command line, the job API and the MCP server make: the agent's,
// or the built-in sample plan when the caller allows it and the agent gives none.
class ScenePlanner {
public:
    explicit ScenePlanner(AgentService& agent);

    struct Plan {
        QList<Scene> scenes;
        bool sample = false; // the agent gave none: these are the sample plan's scenes
        QString agentError;  // why the agent gave none, when sample
    };

    // Throws with "no plan from the agent: {reason}" when the agent gives no plan and the sample
    // plan is not allowed.
    QCoro::Task<Plan> plan(QString brief, bool sampleFallback, QString language = {});

private:
    AgentService& m_agent;
};

} // namespace corvena
