/*
 * Drives a program under test on an X server. An XConnection has to exist before startProgram
 * runs, so that the root reports the program's window to waitForWindow. The process id is kept in
 * runningChild until stopProgram or hasEnded reaps the program; the signal handler and fail() use
 * it to kill what is still running. There is one such slot, so one program runs at a time.
 */
#include "ProgramWindow.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace korvel::bench {

namespace {

using namespace std::chrono_literals;

// The program being measured, ended with the driver when the driver is told to stop.
volatile pid_t runningChild = 0;

// Runs as a signal handler, so it keeps to calls allowed there: kill, waitpid and _exit. The exit
// status follows the shell's convention, 130 for SIGINT (128 + 2).
void stopChildAndExit(int signal) {
    if (const pid_t child = runningChild; child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    _exit(128 + signal);
}

void stopChildOnSignals() {
    // The static's initialiser runs once, so later program starts do not install the handlers
    // again.
    static const bool installed = [] {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            std::signal(signal, stopChildAndExit);
        }
        return true;
    }();
    static_cast<void>(installed);
}

} // namespace

void fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message.c_str());
    if (const pid_t child = runningChild; child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    std::exit(EXIT_FAILURE);
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream file(path);
    file << text;
    if (!file) {
        fail("cannot write " + path);
    }
}

XConnection::XConnection() {
    int screenNumber = 0;
    m_connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect reports failure through the connection's error state, not by returning null.
    if (xcb_connection_has_error(m_connection) != 0) {
        fail("cannot connect to the X server named by DISPLAY");
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    // The screen number comes from DISPLAY: ":0.1" gives 1, so the iterator advances once.
    for (int i = 0; i < screenNumber; ++i) {
        xcb_screen_next(&screens);
    }
    m_screen = screens.data;
    const std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_connection, m_screen->root, XCB_CW_EVENT_MASK, &events);
    const char* name = "_NET_WM_PID";
    // The 0 for only-if-exists makes the server create the atom when no client has used it yet.
    const Reply<xcb_intern_atom_reply_t> atom{xcb_intern_atom_reply(
        m_connection,
        xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr)};
    if (atom == nullptr) {
        fail("cannot look up _NET_WM_PID");
    }
    m_pidAtom = atom->atom;
}

XConnection::~XConnection() {
    xcb_disconnect(m_connection);
}

void XConnection::sync() {
    // The server handles one connection's requests in order, so the reply to this cheap one proves
    // the earlier ones are done.
    const Reply<xcb_get_input_focus_reply_t> reply{
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)};
    if (reply == nullptr) {
        fail("the X server went away");
    }
}

Reply<xcb_generic_event_t> XConnection::waitForEvent(Clock::time_point deadline) {
    for (;;) {
        // Queued events come first, so one that has already arrived is returned even after the
        // deadline.
        if (Reply<xcb_generic_event_t> event{xcb_poll_for_event(m_connection)}) {
            return event;
        }
        if (xcb_connection_has_error(m_connection) != 0) {
            fail("the X server went away");
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms) {
            return nullptr;
        }
        pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        // Sleeps in slices of at most 50 ms: with 120 ms left, 50, 50 and 20. The result is
        // ignored because the loop checks the queue, the connection and the time again anyway.
        static_cast<void>(
            ::poll(&descriptor, 1, static_cast<int>(std::min<long long>(left.count(), 50))));
    }
}

std::optional<pid_t> XConnection::windowPid(xcb_window_t window) {
    const Reply<xcb_get_property_reply_t> reply{xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1),
        nullptr)};
    // A window without the property answers with format 0, and one already gone gives no reply.
    // The length is in bytes, so one 32-bit value needs 4.
    if (reply == nullptr || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) {
        return std::nullopt;
    }
    return static_cast<pid_t>(
        *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get())));
}

std::optional<std::pair<int, int>> XConnection::size(xcb_window_t window) {
    const Reply<xcb_get_geometry_reply_t> reply{
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr)};
    if (reply == nullptr) {
        return std::nullopt;
    }
    return std::pair{static_cast<int>(reply->width), static_cast<int>(reply->height)};
}

std::optional<std::pair<int, int>> XConnection::position(xcb_window_t window) {
    // Translates the window's own (0, 0) to root coordinates, which holds even when its parent is
    // not the root.
    const Reply<xcb_translate_coordinates_reply_t> reply{xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, window, m_screen->root, 0, 0),
        nullptr)};
    if (reply == nullptr) {
        return std::nullopt;
    }
    return std::pair{static_cast<int>(reply->dst_x), static_cast<int>(reply->dst_y)};
}

pid_t startProgram(const std::string& path) {
    stopChildOnSignals();
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        fail("fork failed: " + std::string(std::strerror(errno)));
    }
    if (pid == 0) {
        // The program goes when the driver does, however the driver ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the driver died before prctl took effect, no death signal would come; a changed
        // parent reveals that.
        if (getppid() != parent) {
            _exit(127);
        }
        // It talks to this X server, whatever platform the environment names.
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // PROGRAM ARGUMENT...: the words of the line, split at spaces.
        std::vector<std::string> words;
        // For "app -x", the first space at 3 yields "app", then the missing second one counts as
        // the end, 6, and yields "-x". Repeated spaces add no empty words.
        for (std::size_t from = 0; from < path.size();) {
            const std::size_t space = std::min(path.find(' ', from), path.size());
            if (space > from) {
                words.push_back(path.substr(from, space - from));
            }
            from = space + 1;
        }
        std::vector<char*> arguments;
        // Pointers are taken only once the list is complete, since growing it could move the
        // strings.
        for (std::string& word : words) {
            arguments.push_back(word.data());
        }
        arguments.push_back(nullptr);
        // Returns only on failure, and does not search PATH, so the first word must be a path. The
        // child then leaves by _exit, which skips the exit handlers and stdio buffers copied from
        // the driver.
        execv(arguments.front(), arguments.data());
        std::fprintf(stderr, "%s: cannot run %s: %s\n", program_invocation_short_name, path.c_str(),
                     std::strerror(errno));
        _exit(127);
    }
    runningChild = pid;
    return pid;
}

// Blocks until the program has exited after SIGTERM. The pid must not have been reaped by hasEnded
// before. A usage of 1 s and 250000 µs counts as 1250 ms.
double stopProgram(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    runningChild = 0;
    const auto milliseconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_usec) / 1e3;
    };
    return milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime);
}

bool hasEnded(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid) {
        return false;
    }
    // Once reaped, the pid may be given to another process, so it must not be killed later.
    runningChild = 0;
    return true;
}

xcb_window_t waitForWindow(XConnection& display, pid_t pid, const std::string& name,
                           Clock::time_point deadline) {
    for (;;) {
        // Short waits let a quiet spell be used to check whether the program has died.
        const auto event = display.waitForEvent(std::min(deadline, Clock::now() + 100ms));
        if (Clock::now() > deadline) {
            stopProgram(pid);
            fail(name + " mapped no window in time");
        }
        if (event == nullptr) {
            if (hasEnded(pid)) {
                fail(name + " ended before it mapped a window");
            }
            continue;
        }
        // The mask drops the top bit, which marks events sent by another client: 147 becomes 19,
        // MapNotify.
        if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY) {
            const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event.get());
            // A window without a pid compares unequal and is passed over. A launcher script must
            // exec the program, or the pids differ.
            if (map->override_redirect == 0 && display.windowPid(map->window) == pid) {
                return map->window;
            }
        }
    }
}

void waitForDestroy(XConnection& display, xcb_window_t window) {
    // Other events read here are dropped, so call this before starting the next program.
    while (const auto event = display.waitForEvent(Clock::now() + 2s)) {
        if ((event->response_type & 0x7F) == XCB_DESTROY_NOTIFY &&
            reinterpret_cast<const xcb_destroy_notify_event_t*>(event.get())->window == window) {
            return;
        }
    }
}

} // namespace korvel::bench
