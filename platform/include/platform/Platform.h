#pragma once

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace korvel {

// The program's defences against faults of the toolkit and the platform it runs on. Each one,
// with the fault it answers, the versions affected and the test that fails without it, is in
// the register in platform/README.md. Where a fault cannot happen (another platform, a later
// Qt), its function does nothing.

// --- Before the application object exists ---

// The environment as the program reads it: a variable's value, or null when it is not set.
using Environment = std::function<const char*(const char*)>;

// Qt ends a program that can reach no display with an abort, a core dump and advice to reinstall
// it. This looks where Qt would: the platforms it would try (its -platform argument,
// QT_QPA_PLATFORM, else Wayland and X11), and whether each has a display to connect to: a
// Wayland compositor's socket, an X server's, local or over the network. It returns the one line
// to print when none has, and nothing when one has, when a platform needs no display
// (offscreen) or when it cannot tell (a remote host that does not answer in time): Qt then
// decides.
[[nodiscard]] std::optional<std::string> noDisplayMessage(int argc, const char* const* argv,
                                                          const Environment& environment);
[[nodiscard]] std::optional<std::string> noDisplayMessage(int argc, const char* const* argv);

// Everything the program does before it makes its application object, with main's arguments.
// It returns false, having said so in one line, when no display can be reached. Otherwise, until
// the application's event loop first turns, the toolkit's messages are held back: should no
// platform start after all, or the Wayland compositor hang up, the program ends with one line
// that says why and status 1 instead of the toolkit's abort; then the held messages are passed
// on.
[[nodiscard]] bool prepareStart(int argc, const char* const* argv);

// --- Once the application object exists ---

// As the application goes, before the toolkit closes its connection, the Wayland compositor
// answers once more, so that Qt's Wayland client cannot hang at exit.
void roundTripWithCompositorAtExit();

// Once per application: from then on every top-level window waits for its pending Wayland frame
// before it closes (its close event, a message box's button), and at exit the remaining windows
// are destroyed and the compositor answered before the application object goes. Qt's Wayland
// client before 6.8 can otherwise crash as a window hides while a frame is in flight. A close
// waits at most 0.1 s: should the frame not have come (the compositor hides the window without
// saying so), the close that ends the program ends it there with status 0 and the surface alive,
// and any other close is taken up again once the compositor draws the window.
void waitForFramesBeforeHiding();

// Waits until the pending frame of the widget's window has come, however long that takes, or
// until the window is known not to be drawn (the toolkit takes it for hidden: minimised, on
// another workspace), which sends no frame. The window must be about to hide or go.
void waitForPendingFrame(QWidget* window);

// How the waits ended: the frame came; the window was not drawn and no frame had been sent; the
// compositor, drawing the window, sent no frame for a minute (a compositor that stopped drawing
// it without saying so).
struct FrameWaits {
    int completed = 0;
    int notDrawn = 0;
    int abandoned = 0;
    // Closes of a window other than the last whose frame had not come after 0.1 s: each closes
    // once the compositor draws the window again.
    int deferredCloses = 0;
};
[[nodiscard]] FrameWaits frameWaits();

// Once per application: on X11, the window manager's request to close a window that a modal
// window (a message box) blocks closes it, as on Wayland, instead of being dropped by Qt.
void closeWindowsBlockedByModalOnRequest();

// Once per application: on X11, a press of a held key that the toolkit did not mark as its
// repeat (the same key, with the same timestamp as its release just before) is taken for one,
// so that a shortcut that does not repeat is used once per press, however long it is held.
void useShortcutsOncePerPress();

// True where waiting for frames is needed and built in: Qt's Wayland client before 6.8.
[[nodiscard]] bool waitsForFrames();

} // namespace korvel
