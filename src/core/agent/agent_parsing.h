#pragma once

#include "json/json_fields.h"
#include "models/scene.h"

#include <QList>
#include <QString>

namespace corvena {

// Readers of the model's free text. They take any text a model may write; they fail only where
// a member has the wrong JSON kind (DecodeError) or, for revisions, as documented below.

// The scenes of the first "[" … last "]" span, laid end to end from 0. Empty when there is no
// such span or it is not a JSON array.
QList<Scene> parseScenes(const QString& answer);

// Chart points from any JSON value; empty unless it is an array.
QList<ChartDatum> parseChartData(const Json& value);

// The scene with the headline and subtitle of the first "{" … last "}" span. Throws
// OllamaException "Model returned no usable revision" without a span and "Model revision was
// not valid JSON" when the span does not decode.
Scene readRevision(const Scene& scene, const QString& answer);

} // namespace corvena
