#pragma once

class QWidget;

namespace korvel {

// Qt's Wayland client before 6.8 (Debian 12 ships 6.4) destroys a window's frame callback on the
// main thread as the window hides, without the lock its event thread takes while it runs that
// callback: a window that hides while a frame is in flight can crash the program. The cure is to
// let the pending frame come before a window hides. Elsewhere (other platforms, later Qt, a build
// without Qt's private headers) every function here does nothing.

// Once per application: from then on every top-level window waits for its pending frame before
// it closes (its close event, a message box's button), and at exit the remaining windows are
// destroyed and the compositor answered before the application object goes, so that the event
// thread has nothing left to post into an event dispatcher being destroyed. Call after the
// application object exists.
void waitForFramesBeforeHiding();

// Waits, at most 50 ms, until the pending frame of the widget's window has come, running only the
// queued calls of that window's platform window. The window must be about to hide or go.
void waitForPendingFrame(QWidget* window);

// How many waits found their window's frame come, and how many ran out of time.
struct FrameWaits {
    int completed = 0;
    int timedOut = 0;
};
[[nodiscard]] FrameWaits frameWaits();

// True where waiting is needed and built in: Qt's Wayland client before 6.8.
[[nodiscard]] bool waitsForFrames();

} // namespace korvel
