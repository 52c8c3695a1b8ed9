#pragma once

#include "scene.h"

#include <QList>

namespace corvena {

// The built-in plan of five scenes: used for a new project without a plan and for a stored
// project without scenes.
const QList<Scene>& samplePlan();

} // namespace corvena
