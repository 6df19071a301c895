#pragma once

#include "drawing/DrawingState.h"
#include "drawing/WindowRuntime.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace korvel {

// Every tool once, in the order of its code: the code, the option that selects it and that
// option's control name. The window's option controls, their layout and the runtime's lookup of
// an Option are sized and ordered by this table; a row out of order does not build.
struct ToolRow {
    Tool tool;
    Option option;
    std::string_view optionName;
};

inline constexpr std::array Tools{
    ToolRow{ToolPen, Option::optPen, "optPen"},
    ToolRow{ToolLine, Option::optLine, "optLine"},
    ToolRow{ToolCircle, Option::optCircle, "optCircle"},
    ToolRow{ToolRectangle, Option::optRectangle, "optRectangle"},
    ToolRow{ToolEraser, Option::optErase, "optErase"},
};

inline constexpr std::size_t ToolCount = Tools.size();

// The row of an option: Options count from 0 in the table's order.
[[nodiscard]] constexpr std::size_t toolIndex(Option option) {
    return static_cast<std::size_t>(option);
}

namespace detail {
constexpr bool toolsInOrder() {
    for (std::size_t i = 0; i < Tools.size(); ++i) {
        if (Tools.at(i).tool != static_cast<Tool>(i + 1) || toolIndex(Tools.at(i).option) != i) {
            return false;
        }
    }
    return true;
}
} // namespace detail

static_assert(detail::toolsInOrder(),
              "Tools lists the tool codes from ToolPen up and the Options from optPen up, one each "
              "to a row, in the same order");

} // namespace korvel
