#pragma once

#include "json/json_fields.h"
#include "render/render_request.h"

#include <QString>

#include <optional>

namespace corvena::remotion {

// Chart points derived from a subtitle such as "Cars · Bikes · Buses": values falling from 100.
std::optional<Json> chartData(const QString& text);

// The composer's cut for scene i, starting at start and lasting length seconds.
Json sceneToCut(int i, const RenderEntry& entry, double start, double length);

// The props object: the cuts and the narration track.
Json props(Json cuts);

} // namespace corvena::remotion
