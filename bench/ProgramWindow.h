// What the drivers under bench/ share: a connection to the X server named by DISPLAY that watches
// the root for new windows, and starting a program there and finding its window.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <xcb/xcb.h>

namespace korvel::bench {

using Clock = std::chrono::steady_clock;

// The root window's colour while a driver runs: one that none of the programs draws (no palette
// colour, no blend of the style's greys with one). Were it drawn, the window would never count
// as painted and the run would fail.
constexpr std::uint32_t RootRgb = 0x2D6B1C;

// Prints "PROGRAM: message" to stderr and ends the driver (and with it any program it started).
[[noreturn]] void fail(const std::string& message);
// Writes the text to the file, or fails the run.
void writeFile(const std::string& path, const std::string& text);

struct Free {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T> using Reply = std::unique_ptr<T, Free>;

class XConnection {
public:
    // Connects and selects the root's structure events, so that mapped windows are seen.
    XConnection();
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    [[nodiscard]] xcb_connection_t* connection() const { return m_connection; }
    [[nodiscard]] xcb_screen_t* screen() const { return m_screen; }

    // Waits until the server has handled every request sent so far.
    void sync();
    // The next event, or none when the deadline passes first.
    [[nodiscard]] Reply<xcb_generic_event_t> waitForEvent(Clock::time_point deadline);
    [[nodiscard]] std::optional<pid_t> windowPid(xcb_window_t window);
    [[nodiscard]] std::optional<std::pair<int, int>> size(xcb_window_t window);
    // The window's top-left corner on the root.
    [[nodiscard]] std::optional<std::pair<int, int>> position(xcb_window_t window);

private:
    xcb_connection_t* m_connection = nullptr;
    xcb_screen_t* m_screen = nullptr;
    xcb_atom_t m_pidAtom = XCB_NONE;
};

// Starts the program, "PROGRAM [ARGUMENT...]" split at spaces, with QT_QPA_PLATFORM=xcb; it is
// killed when the driver ends, however it ends, and also by a SIGINT, SIGTERM or SIGHUP to the
// driver.
[[nodiscard]] pid_t startProgram(const std::string& path);
// Ends the program; returns the CPU time it used in all, every thread's, in milliseconds.
double stopProgram(pid_t pid);
// Whether the program has ended by itself (it is then reaped).
[[nodiscard]] bool hasEnded(pid_t pid);

// The first window the program maps (not an override-redirect one), found by its _NET_WM_PID.
// Fails the run when the program ends first or maps none before the deadline.
[[nodiscard]] xcb_window_t waitForWindow(XConnection& display, pid_t pid, const std::string& name,
                                         Clock::time_point deadline);
// Waits, for at most two seconds, until the window is destroyed.
void waitForDestroy(XConnection& display, xcb_window_t window);

} // namespace korvel::bench
