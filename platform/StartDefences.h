#pragma once

namespace korvel {

// True where the Wayland compositor (WAYLAND_DISPLAY) answers an unmapped toplevel of a
// connection of its own that it decorates the window itself (xdg-decoration, server side); false
// where it does not, offers no decorations or cannot be reached.
[[nodiscard]] bool compositorDecoratesWindows();

} // namespace korvel
