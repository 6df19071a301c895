#pragma once

namespace korvel {

// The program's own properties for the window system: its name, the desktop entry it belongs to
// (its Wayland app id), its icon. Set once, after the application object exists.
void setApplicationProperties();

// Every pointer move the window system reports reaches the window, unmerged, so that a fast
// stroke keeps each of its positions. Creating the application lets the platform turn merging
// on (X11 always, Wayland from Qt 6.11), so this is called after the application object exists.
void deliverEveryPointerMove();

// The program ends as soon as its last window closes: as the application object goes, the
// window system answers once more before the toolkit closes its connection (Qt's Wayland client
// can hang at exit otherwise). Called after the application object exists.
void endPromptlyAtExit();

} // namespace korvel
