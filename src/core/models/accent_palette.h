#pragma once

#include <QtGlobal>

#include <array>

namespace corvena {

// A colour as a 32-bit ARGB value, alpha in the top byte.
using Argb = quint32;

// The accents the planner cycles through by scene position and the inspector offers.
inline constexpr std::array<Argb, 4> accentPalette{
    0xFF22D3EEu, // cyan
    0xFFA78BFAu, // violet
    0xFFF59E0Bu, // amber
    0xFF34D399u, // green
};

} // namespace corvena
