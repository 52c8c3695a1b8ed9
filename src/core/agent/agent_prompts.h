#pragma once

#include "models/scene.h"

#include <QList>
#include <QString>

namespace corvena::prompts {

// The built-in prompts, sent byte for byte; skill files may replace the plan and production ones.
QString plan();
QString production();
QString revision();
// How to answer a chat line as JSON, with the plan as it stands, one scene a line.
QString chatEdit(const QList<Scene>& plan);

} // namespace corvena::prompts
