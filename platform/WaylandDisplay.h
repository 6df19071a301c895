#pragma once

namespace korvel {

// The application's connection to the Wayland compositor. Where the application does not run on
// Wayland, or the build cannot reach the connection, each function does nothing.

// True where the application runs on Wayland.
[[nodiscard]] bool onWayland();

// Sends the compositor whatever the toolkit has queued for it.
void flushToCompositor();

// Sends what is queued and waits until the compositor has answered all of it.
void roundTripWithCompositor();

} // namespace korvel
