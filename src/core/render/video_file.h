#pragma once

#include <QString>

namespace corvena {

// Why a scene's video path cannot be played behind its card (empty when it can be tried):
// only a readable regular file is handed to FFmpeg, so a FIFO or a device cannot stall it.
QString unusableVideoFile(const QString& path);

} // namespace corvena
