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

// Waits, at most timeoutMs, until the compositor has sent something on the connection (whichever
// of the toolkit's threads then reads it). Returns at once where there is no connection.
void waitForCompositorInput(int timeoutMs);

// As the application object goes, before the toolkit closes its connection: settleWindows (the
// frame wait's end of the windows that remain), and only then the exit round trip
// (roundTripWithCompositorAtExit), whichever of the two was set up first.
void settleWindowsAtExit(void (*settleWindows)());

} // namespace korvel
