#pragma once

namespace corvena {

// State of the media provider; unknown until the first probe.
enum class MediaPhase { unknown, up, down };

} // namespace corvena
