#pragma once

#include <QString>

#include <optional>

namespace corvena {

// A project name from a brief: its first six words, at most 48 characters then "…";
// "Untitled video" for no brief or a blank one.
QString deriveName(const std::optional<QString>& brief);

} // namespace corvena
