#pragma once

namespace korvel {

// The program's set-up of the application object, shared by every main that makes a window (the
// program's, the tests', the benchmark's). Called once, after the application object exists:
// - the program's own properties for the window system: its name, the desktop entry it belongs
//   to (its Wayland app id), its icon;
// - every pointer move the window system reports reaches the window, unmerged, so that a fast
//   stroke keeps each of its positions (creating the application lets the platform turn merging
//   on: X11 always, Wayland from Qt 6.11);
// - the program ends as soon as its last window closes (roundTripWithCompositorAtExit), also
//   when it is closed while a message box is up (closeWindowsBlockedByModalOnRequest).
void setUpApplication();

// From then on SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C, a closed terminal) end the program
// as closing its window does, with status 0: a print under way ends and a job the server made
// for it is cancelled. A second such signal ends the program at once.
void endOnTerminationSignals();

} // namespace korvel
