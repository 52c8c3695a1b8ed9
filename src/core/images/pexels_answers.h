#pragma once

#include "image_source.h"

#include <QByteArray>

#include <optional>

namespace corvena {

// The first photo's address in a Pexels search answer ("large2x", else "large", else
// "original"), or none. Throws DecodeError when the body is not JSON or a member has the wrong
// kind.
std::optional<SceneImage> readSearchAnswer(const QByteArray& body);

} // namespace corvena
