#pragma once

#include "json/json_fields.h"

#include <QString>

#include <optional>

namespace corvena::mcp {

// Checks a tool's arguments against the same JSON Schema the tool lists, so what a client is
// told and what is refused never differ. Knows the part of JSON Schema the tools use: "type"
// (object, array, string, number, integer, boolean), "properties", "required",
// "additionalProperties": false, "items", "enum", "minimum", "maximum", "minLength", "maxLength",
// "minItems", "maxItems"; other keywords are left to the tool.
//
// The first problem, naming the member ("\"runtime\" must be one of: ffmpeg, remotion, native"),
// or none.
std::optional<QString> schemaProblem(const Json& schema, const Json& value);

} // namespace corvena::mcp
