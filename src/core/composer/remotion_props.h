#pragma once

#include "json/json_fields.h"
#include "render/render_scene.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The composer's input file, written from the render's scenes. The one file of the renderers'
// rooms that holds JSON: it writes, and reads nothing.
namespace corvena::remotion {

// Chart points derived from a subtitle such as "Cars · Bikes · Buses": values falling from 100.
std::optional<Json> chartData(const QString& text);

// The composer's cut for scene i, starting at start and lasting length seconds.
Json sceneToCut(int i, const RenderScene& scene, double start, double length);

// The props object: the cuts and the narration track.
Json props(Json cuts);

// The props file's text for these scenes, each lasting its length, laid end to end.
QByteArray propsFile(const QList<RenderScene>& scenes, const QList<double>& lengths);

} // namespace corvena::remotion
