#pragma once

#include "drawing/WindowRuntime.h"

#include <cstdint>

namespace korvel {

inline constexpr std::int16_t PaletteSize = 16;
// The background colour; the Eraser draws with it.
inline constexpr std::int16_t PaletteWhite = 15;

// The sixteen drawing colours, indexes 0 to 15.
[[nodiscard]] Colour PaletteColour(std::int16_t index);

} // namespace korvel
