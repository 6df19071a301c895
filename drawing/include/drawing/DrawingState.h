#pragma once

#include <cstdint>

namespace korvel {

enum Tool : std::int16_t {
    ToolNone = 0,
    ToolPen = 1,
    ToolLine = 2,
    ToolCircle = 3,
    ToolRectangle = 4,
    ToolEraser = 5,
};

// The main window's one record of drawing variables. Created with all fields zero.
struct DrawingState {
    std::int16_t colourIndex = 0;
    std::int16_t tool = ToolNone;
    std::int16_t buttonDown = 0;
    float pressX = 0.0F;
    float releaseX = 0.0F;
    float pressY = 0.0F;
    float releaseY = 0.0F;
    std::int16_t penWidth = 0;
};

} // namespace korvel
