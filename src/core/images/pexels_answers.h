#pragma once

#include "image_source.h"

#include <QByteArray>
#include <QSize>
#include <QUrl>

#include <optional>

namespace corvena {

// The first photo's address in a Pexels search answer ("large2x", else "large", else
// "original"), or none. Throws DecodeError when the body is not JSON or a member has the wrong
// kind.
std::optional<SceneImage> readSearchAnswer(const QByteArray& body);

// The MP4 file to play behind a frame of that size from a Pexels video search answer: of the
// first video that has any, the smallest file at least the frame's width and height, else the
// largest, so nothing is upscaled that need not be and no more is downloaded than the frame
// shows. Only https addresses count, and those of the service's own origin (a self-hosted or
// loopback service). None without such a file; throws DecodeError as readSearchAnswer.
std::optional<SceneVideo> readVideoSearchAnswer(const QByteArray& body, QSize frame,
                                                const QUrl& service);

} // namespace corvena
