#pragma once

#include <QRect>
#include <QRgb>
#include <array>
#include <cstdint>

namespace korvel::layout {

// Positions and sizes are in twips, 15 to a logical pixel, as the layout was drawn.
constexpr int toPixels(int twips) {
    return (twips * 2 + 15) / 30; // rounded to the nearest pixel
}

constexpr QRect pixelRect(int left, int top, int width, int height) {
    return {toPixels(left), toPixels(top), toPixels(width), toPixels(height)};
}

inline constexpr int ClientWidth = 7995;
inline constexpr int ClientHeight = 7695;

struct ColourButtonLayout {
    const char* name;
    int left;
    int top;
    QRgb face;
    std::int16_t paletteIndex;
    const char* colourName; // the colour it draws, for screen readers
};

inline constexpr int ColourButtonSize = 255;

// In tab order.
inline constexpr std::array<ColourButtonLayout, 16> ColourButtons{{
    {"white", 1920, 360, 0x000000, 0, "black"},
    {"Command2", 4440, 360, 0x000080, 1, "navy"},
    {"Command3", 4080, 720, 0xFFFF00, 14, "yellow"},
    {"Command4", 3720, 720, 0xFF00FF, 13, "magenta"},
    {"Command5", 3360, 720, 0xFF0000, 12, "red"},
    {"Command6", 3000, 720, 0x00FFFF, 11, "cyan"},
    {"Command7", 4440, 720, 0x00FF00, 10, "lime green"},
    {"Command8", 2640, 720, 0x808080, 8, "dark grey"},
    {"Command9", 4080, 360, 0x808000, 6, "olive"},
    {"Command10", 3720, 360, 0x800080, 5, "purple"},
    {"Command11", 3360, 360, 0x800000, 4, "maroon"},
    {"Command12", 2640, 360, 0x008000, 2, "green"},
    {"Command13", 2280, 720, 0xE0E0E0, 7, "light grey"},
    {"Command14", 2280, 360, 0x0000FF, 9, "blue"},
    {"Command15", 3000, 360, 0x008080, 3, "teal"},
    {"Command17", 1920, 720, 0xFFFFFF, 15, "white"},
}};

} // namespace korvel::layout
