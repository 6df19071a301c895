#pragma once

#include "drawing/Status.h"

#include <cstdint>

namespace korvel {

// 24-bit RGB as 0x00RRGGBB.
using Colour = std::uint32_t;

enum class Option { optPen, optLine, optCircle, optRectangle, optErase };

// The services the drawing logic and the window commands take from the window system.
// Coordinates and the radius are canvas coordinates in twips (15 twips to a logical pixel);
// widths are logical pixels. Every operation reports whether it succeeded, but for the print's:
// PrintEmptyLine and Doc only hand the print to the runtime, which prints while the window goes
// on and reports the print's failure itself, later.
class WindowRuntime {
public:
    virtual ~WindowRuntime() = default;

    // Width of everything drawn afterwards.
    [[nodiscard]] virtual Status SetPenWidth(std::int16_t width) = 0;
    // A dot at (x, y); currentPoint becomes (x, y).
    [[nodiscard]] virtual Status PlotPoint(float x, float y, Colour colour) = 0;
    // A line from currentPoint to (x, y); currentPoint becomes (x, y).
    [[nodiscard]] virtual Status LineTo(float x, float y, Colour colour) = 0;
    // A line between the points; currentPoint becomes (x2, y2).
    [[nodiscard]] virtual Status DrawLine(float x1, float y1, float x2, float y2,
                                          Colour colour) = 0;
    // The outline of the axis-aligned box with these opposite corners; currentPoint (x2, y2).
    [[nodiscard]] virtual Status DrawBox(float x1, float y1, float x2, float y2, Colour colour) = 0;
    // The outline of a full circle; currentPoint becomes the centre.
    [[nodiscard]] virtual Status DrawCircle(float centreX, float centreY, float radius,
                                            Colour colour) = 0;
    // The whole canvas shows its background colour; currentPoint stays where it was.
    [[nodiscard]] virtual Status ClearCanvas() = 0;

    [[nodiscard]] virtual Status SetSwatchColour(Colour colour) = 0;
    [[nodiscard]] virtual Status IsOptionSelected(Option option, bool& selected) = 0;
    [[nodiscard]] virtual Status SliderValue(std::int16_t& value) = 0;

    // Notes one page holding one empty line for the default printer.
    [[nodiscard]] virtual Status PrintEmptyLine() = 0;
    // Ends the document: what PrintEmptyLine noted is queued, to go to the printer as one job.
    [[nodiscard]] virtual Status Doc() = 0;
};

} // namespace korvel
