#pragma once

#include "drawing/DrawingState.h"
#include "drawing/WindowRuntime.h"

#include <cstdint>

namespace korvel {

// Each operation stops at the first runtime failure and returns it; what it changed in the
// state before that stays.

// Once the window and its controls exist: swatch black, Pen if optPen is selected, width 1.
[[nodiscard]] Status InitialiseDrawing(DrawingState& state, WindowRuntime& runtime);
[[nodiscard]] Status SelectColour(DrawingState& state, WindowRuntime& runtime, std::int16_t index);
void SelectTool(DrawingState& state, std::int16_t code);
// Stores the slider's value; the canvas gets it on the next Pen or Eraser move.
[[nodiscard]] Status StoreWidth(DrawingState& state, WindowRuntime& runtime);

[[nodiscard]] Status PointerDown(DrawingState& state, WindowRuntime& runtime, float x, float y);
[[nodiscard]] Status PointerMove(DrawingState& state, WindowRuntime& runtime, float x, float y);
[[nodiscard]] Status PointerUp(DrawingState& state, WindowRuntime& runtime, float x, float y);

} // namespace korvel
