#pragma once

#include "drawing/Palette.h"
#include "drawing/Tools.h"

#include <QRect>
#include <QRgb>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvel::layout {

// Positions and sizes are in twips, 15 to a logical pixel, as the layout was drawn.
constexpr int toPixels(int twips) {
    return (twips * 2 + 15) / 30; // rounded to the nearest pixel
}

constexpr QRect pixelRect(int left, int top, int width, int height) {
    return {toPixels(left), toPixels(top), toPixels(width), toPixels(height)};
}

// The window's caption; script/screenshot and the package test find the window by it.
inline constexpr const char* WindowTitle = "Korvel - Zem style";

inline constexpr int ClientWidth = 7995;
inline constexpr int ClientHeight = 7695;

// The whole window as laid out. A control's place is measured from its container: the frames
// from the client area, everything else from its frame's outer corner, caption included.
struct ControlLayout {
    const char* name;
    const char* caption;
    int left;
    int top;
    int width;
    int height;

    [[nodiscard]] constexpr QRect geometry() const { return pixelRect(left, top, width, height); }
};

inline constexpr ControlLayout FraColours{"fraColours", "Colours", 120, 6360, 4815, 1215};
inline constexpr ControlLayout ShpColourOne{"shpColourOne", "", 240, 360, 1455, 615};
inline constexpr ControlLayout FraPensAndPencils{
    "fraPensAndPencils", "Pens and Lines", 5160, 6360, 2655, 1215};
inline constexpr ControlLayout HScroll1{"HScroll1", "", 840, 280, 1695, 135};

struct OptionLayout {
    Option option;
    ControlLayout control;

    // The code of the tool it selects.
    [[nodiscard]] constexpr Tool tool() const { return Tools.at(toolIndex(option)).tool; }
};

// One to a row of Tools, in its order; the first is selected when the window opens.
inline constexpr std::array<OptionLayout, ToolCount> Options{{
    {Option::optPen, {"optPen", "Pen", 120, 240, 615, 255}},
    {Option::optLine, {"optLine", "Line", 120, 480, 615, 195}},
    {Option::optCircle, {"optCircle", "Circle", 120, 720, 735, 195}},
    {Option::optRectangle, {"optRectangle", "Rectangle", 120, 960, 1095, 195}},
    {Option::optErase, {"optErase", "Eraser", 1440, 960, 975, 195}},
}};

// The keyboard focus order after the colour buttons (which come first, in their table's order):
// every option and the slider.
inline constexpr std::array<const char*, ToolCount + 1> ToolPanelTabOrder{
    "optPen", "optLine", "optCircle", "optRectangle", "HScroll1", "optErase"};

struct ColourButtonLayout {
    const char* name;
    int left;
    int top;
    QRgb face;
    std::int16_t paletteIndex;
    const char* colourName; // the colour it draws, for screen readers
};

inline constexpr int ColourButtonSize = 255;

// In tab order; one to each palette colour.
inline constexpr std::array<ColourButtonLayout, PaletteSize> ColourButtons{{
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

namespace detail {

constexpr bool sameName(const char* name, std::string_view expected) {
    return std::string_view{name} == expected;
}

constexpr bool optionsFollowTools() {
    for (std::size_t i = 0; i < Options.size(); ++i) {
        if (Options.at(i).option != Tools.at(i).option ||
            !sameName(Options.at(i).control.name, Tools.at(i).optionName)) {
            return false;
        }
    }
    return true;
}

constexpr bool tabOrderHoldsEveryOption() {
    for (const char* name : ToolPanelTabOrder) {
        if (name == nullptr) {
            return false;
        }
    }
    for (const OptionLayout& entry : Options) {
        int found = 0;
        for (const char* name : ToolPanelTabOrder) {
            found += sameName(name, entry.control.name) ? 1 : 0;
        }
        if (found != 1) {
            return false;
        }
    }
    return true;
}

constexpr bool everyPaletteColourOnce() {
    std::array<int, PaletteSize> uses{};
    for (const ColourButtonLayout& button : ColourButtons) {
        if (button.paletteIndex < 0 || button.paletteIndex >= PaletteSize) {
            return false;
        }
        ++uses.at(static_cast<std::size_t>(button.paletteIndex));
    }
    for (const int count : uses) {
        if (count != 1) {
            return false;
        }
    }
    return true;
}

} // namespace detail

static_assert(
    detail::optionsFollowTools(),
    "layout::Options holds one option to each row of Tools, in its order and by its name");
static_assert(detail::tabOrderHoldsEveryOption(),
              "layout::ToolPanelTabOrder names every option once, and the slider");
static_assert(detail::everyPaletteColourOnce(),
              "layout::ColourButtons holds one button to each palette colour");

} // namespace korvel::layout
