#pragma once

namespace korvel {

// The program's own properties for the window system: its name, the desktop entry it belongs to
// (its Wayland app id), its icon. Set once, after the application object exists.
void setApplicationProperties();

} // namespace korvel
