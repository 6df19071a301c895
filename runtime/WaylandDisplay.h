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

// Once per application, after the application object exists: as it goes, before the toolkit
// closes its connection, the compositor answers once more. Qt's Wayland client (seen with 6.11)
// can otherwise hang at exit: told to stop just after the main thread asked it to read, its
// event thread leaves that read pending, and its other reader then waits for it for ever.
void roundTripWithCompositorAtExit();

} // namespace korvel
