#include "drawing/Palette.h"

#include <array>

namespace korvel {

namespace {

constexpr std::array<Colour, PaletteSize> palette = {
    0x000000, // black
    0x000080, // navy
    0x008000, // green
    0x008080, // teal
    0x800000, // maroon
    0x800080, // purple
    0x808000, // olive
    0xC0C0C0, // light grey
    0x808080, // dark grey
    0x0000FF, // blue
    0x00FF00, // lime green
    0x00FFFF, // cyan
    0xFF0000, // red
    0xFF00FF, // magenta
    0xFFFF00, // yellow
    0xFFFFFF, // white
};

} // namespace

Colour PaletteColour(std::int16_t index) {
    return palette.at(static_cast<std::size_t>(index));
}

} // namespace korvel
