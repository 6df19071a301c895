#pragma once

#include "platform/Platform.h"

#include <string>

namespace korvel {

// True where the Wayland compositor (WAYLAND_DISPLAY) answers an unmapped toplevel of a
// connection of its own that it decorates the window itself (xdg-decoration, server side); false
// where it does not, offers no decorations or cannot be reached.
[[nodiscard]] bool compositorDecoratesWindows();

// The toolkit's arguments that choose where it starts (-platform, -display, with one dash or two).
struct PlatformArguments {
    const char* platform = nullptr;
    const char* display = nullptr;
};
[[nodiscard]] PlatformArguments platformArguments(int argc, const char* const* argv);

// "no display could be opened (looked at ...)": the variables and arguments that choose the
// display, as the user sees them.
[[nodiscard]] std::string noDisplayLine(const PlatformArguments& arguments,
                                        const Environment& environment);

} // namespace korvel
