#pragma once

#include "json/json_fields.h"
#include "models/scene.h"
#include "render_scene.h"

#include <QList>
#include <QString>

namespace corvena {

// One scene entry of a render request, read strictly: a value of the wrong kind, a length that
// is no scene's or an accent that is no colour throws DecodeError.
RenderScene readRenderScene(const Json& entry);

// The whole request: a JSON array of entries, each read by readRenderScene; a failure names
// its scene ("scene 2: …").
QList<RenderScene> parseRenderRequest(const Json& request);

// A render request as `corvena render` reads it, from a file or any other text named `what`:
// JSON within the nesting limit, an array, every entry read by parseRenderRequest, so a bad
// request is named before anything renders. Throws DecodeError with the message to show.
Json readRenderRequest(const QByteArray& text, const QString& what);
// The same checks over a value already parsed (a member of a larger JSON text).
void checkRenderRequest(const Json& request, const QString& what);

// The request entry the studio sends for a scene: "title", "type", "headline", "subtitle",
// "seconds", "accent" (six lower-case hex digits), then "chartData" and "imageUrl" when present.
Json renderEntry(const Scene& scene);
Json renderRequest(const QList<Scene>& scenes);

} // namespace corvena
