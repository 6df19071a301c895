/*
 * Turns pointer events and control changes into canvas calls, with DrawingState carrying what one
 * event leaves for the next. A press records its point and sets buttonDown, moves extend a Pen or
 * Eraser stroke while it is set, and a release draws the Line, Circle or Rectangle from the
 * recorded press point. Strokes rely on the canvas's currentPoint, so the press must plot before
 * the first move draws. Width travels separately: it is stored here and sent on during Pen and
 * Eraser moves.
 */
#include "drawing/DrawingOperations.h"

#include "drawing/Palette.h"

#include <cmath>

namespace korvel {

Status InitialiseDrawing(DrawingState& state, WindowRuntime& runtime) {
    if (auto status = runtime.SetSwatchColour(PaletteColour(state.colourIndex)); !status.ok()) {
        return status;
    }
    bool penSelected = false;
    if (auto status = runtime.IsOptionSelected(Option::optPen, penSelected); !status.ok()) {
        return status;
    }
    if (penSelected) {
        state.tool = ToolPen;
    }
    state.penWidth = 1;
    return Status::success();
}

Status SelectColour(DrawingState& state, WindowRuntime& runtime, std::int16_t index) {
    // Stored before the swatch is set, so a runtime failure leaves the new index in place. The
    // index must be 0 to 15: PaletteColour throws std::out_of_range for others, negative ones
    // included.
    state.colourIndex = index;
    return runtime.SetSwatchColour(PaletteColour(state.colourIndex));
}

// The code is not checked; one that matches no Tool value simply draws nothing.
void SelectTool(DrawingState& state, std::int16_t code) {
    state.tool = code;
}

Status StoreWidth(DrawingState& state, WindowRuntime& runtime) {
    // Read into a local first, so a failed read leaves the old width.
    std::int16_t value = 0;
    if (auto status = runtime.SliderValue(value); !status.ok()) {
        return status;
    }
    state.penWidth = value;
    return Status::success();
}

Status PointerDown(DrawingState& state, WindowRuntime& runtime, float x, float y) {
    state.pressX = x;
    state.pressY = y;
    state.buttonDown = 1;
    if (state.tool == ToolPen) {
        // Besides making the dot, this moves currentPoint to the press, where the first LineTo
        // begins.
        if (auto status =
                runtime.PlotPoint(state.pressX, state.pressY, PaletteColour(state.colourIndex));
            !status.ok()) {
            return status;
        }
    }
    if (state.tool == ToolEraser) {
        if (auto status =
                runtime.PlotPoint(state.pressX, state.pressY, PaletteColour(PaletteWhite));
            !status.ok()) {
            return status;
        }
    }
    return Status::success();
}

Status PointerMove(DrawingState& state, WindowRuntime& runtime, float x, float y) {
    if (state.buttonDown == 1 && state.tool == ToolPen) {
        if (auto status = runtime.LineTo(x, y, PaletteColour(state.colourIndex)); !status.ok()) {
            return status;
        }
    }
    if (state.buttonDown == 1 && state.tool == ToolEraser) {
        if (auto status = runtime.LineTo(x, y, PaletteColour(PaletteWhite)); !status.ok()) {
            return status;
        }
    }
    // The width reaches the canvas after the segment of the same move.
    if (state.tool == ToolPen) {
        // Sent even with no button down. If the slider goes from 1 to 5 during a stroke, the next
        // segment is still 1 wide and the one after it 5.
        if (auto status = runtime.SetPenWidth(state.penWidth); !status.ok()) {
            return status;
        }
    }
    if (state.tool == ToolEraser) {
        if (auto status = runtime.SetPenWidth(state.penWidth); !status.ok()) {
            return status;
        }
    }
    return Status::success();
}

namespace {

// The circle whose diameter joins the press and release points.
Status DrawCircleOverDiameter(const DrawingState& state, WindowRuntime& runtime) {
    // A press at (0, 0) and release at (30, 40) give centre (15, 20), length 50 and radius 25.
    // Equal points give radius 0.
    const float dx = state.releaseX - state.pressX;
    const float dy = state.releaseY - state.pressY;
    const float centreX = state.pressX + dx / 2;
    const float centreY = state.pressY + dy / 2;
    const double length = std::pow(
        std::pow(static_cast<double>(dx), 2) + std::pow(static_cast<double>(dy), 2), 1.0 / 2.0);
    const auto radius = static_cast<float>(length / 2);
    return runtime.DrawCircle(centreX, centreY, radius, PaletteColour(state.colourIndex));
}

} // namespace

Status PointerUp(DrawingState& state, WindowRuntime& runtime, float x, float y) {
    state.releaseX = x;
    state.releaseY = y;
    // Pen, Eraser and ToolNone draw nothing on release and keep this success. Shapes send no
    // width, so they take the one the canvas last received.
    Status drawn = Status::success();
    if (state.tool == ToolLine) {
        drawn = runtime.DrawLine(state.pressX, state.pressY, state.releaseX, state.releaseY,
                                 PaletteColour(state.colourIndex));
    } else if (state.tool == ToolCircle) {
        drawn = DrawCircleOverDiameter(state, runtime);
    } else if (state.tool == ToolRectangle) {
        drawn = runtime.DrawBox(state.pressX, state.pressY, state.releaseX, state.releaseY,
                                PaletteColour(state.colourIndex));
    }
    if (!drawn.ok()) {
        // Returning here leaves buttonDown at 1.
        return drawn;
    }
    state.buttonDown = 0;
    return Status::success();
}

} // namespace korvel
