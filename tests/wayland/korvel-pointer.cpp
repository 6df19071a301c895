// A pointer device for the tests: connects to the compositor in WAYLAND_DISPLAY, adds a virtual
// pointer to its seat and drives it. Usage:
//   korvel-pointer COMMAND...     runs the commands, then exits
//   korvel-pointer                reads commands from standard input, a line at a time, and
//                                 answers each line with "ok" once the compositor has handled it
// Commands: move X Y (absolute, in logical pixels of the output), down BUTTON, up BUTTON,
// click BUTTON, wait MILLISECONDS. BUTTON is left, middle or right, or 1, 2, 3 as X numbers
// them. Every command ends a pointer frame. Buttons still held at the end are released.
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <linux/input-event-codes.h>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <wayland-client.h>

namespace {

// Absolute positions go in steps of 1/SubPixels of a pixel, finer than the protocol's 1/256.
constexpr std::uint32_t SubPixels = 1024;

struct Output {
    std::int32_t width = 0;  // current mode, device pixels
    std::int32_t height = 0; // current mode, device pixels
    std::int32_t scale = 1;
};

struct Globals {
    wl_output* output = nullptr;
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
    Output geometry;
    std::uint32_t seatCapabilities = 0;
};

void outputGeometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                    std::int32_t, const char*, const char*, std::int32_t) {}

void outputMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width,
                std::int32_t height, std::int32_t) {
    if ((flags & WL_OUTPUT_MODE_CURRENT) != 0) {
        auto* globals = static_cast<Globals*>(data);
        globals->geometry.width = width;
        globals->geometry.height = height;
    }
}

void outputDone(void*, wl_output*) {}

void outputScale(void* data, wl_output*, std::int32_t factor) {
    static_cast<Globals*>(data)->geometry.scale = factor;
}

void outputName(void*, wl_output*, const char*) {}
void outputDescription(void*, wl_output*, const char*) {}

const wl_output_listener OutputListener{outputGeometry, outputMode, outputDone,
                                        outputScale,    outputName, outputDescription};

void seatCapabilities(void* data, wl_seat*, std::uint32_t capabilities) {
    static_cast<Globals*>(data)->seatCapabilities = capabilities;
}

void seatName(void*, wl_seat*, const char*) {}

const wl_seat_listener SeatListener{seatCapabilities, seatName};

void announce(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) {
    auto* globals = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_output_interface.name) == 0 && globals->output == nullptr) {
        globals->output = static_cast<wl_output*>(
            wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 2U)));
        wl_output_add_listener(globals->output, &OutputListener, globals);
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && globals->seat == nullptr) {
        globals->seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        wl_seat_add_listener(globals->seat, &SeatListener, globals);
    } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        globals->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }
}

void withdraw(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener RegistryListener{announce, withdraw};

std::uint32_t now() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

[[noreturn]] void fail(const std::string& message) {
    std::cerr << "korvel-pointer: " << message << '\n';
    std::exit(EXIT_FAILURE);
}

std::optional<std::uint32_t> number(const std::string& word) {
    if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos ||
        word.size() > 9) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(std::stoul(word));
}

std::optional<std::uint32_t> buttonCode(const std::string& word) {
    if (word == "left" || word == "1") {
        return BTN_LEFT;
    }
    if (word == "middle" || word == "2") {
        return BTN_MIDDLE;
    }
    if (word == "right" || word == "3") {
        return BTN_RIGHT;
    }
    return std::nullopt;
}

struct DisplayDeleter {
    void operator()(wl_display* display) const { wl_display_disconnect(display); }
};

class Pointer {
public:
    Pointer() {
        m_display.reset(wl_display_connect(nullptr));
        if (!m_display) {
            fail("cannot connect to the compositor in WAYLAND_DISPLAY");
        }
        m_registry = wl_display_get_registry(m_display.get());
        wl_registry_add_listener(m_registry, &RegistryListener, &m_globals);
        // The globals, then the output's mode and scale.
        roundtrip();
        roundtrip();
        if (m_globals.manager == nullptr) {
            fail("the compositor offers no zwlr_virtual_pointer_manager_v1");
        }
        if (m_globals.seat == nullptr) {
            fail("the compositor offers no seat");
        }
        const Output& output = m_globals.geometry;
        if (m_globals.output == nullptr || output.width <= 0 || output.height <= 0 ||
            output.scale <= 0) {
            fail("the compositor offers no output with a current mode");
        }
        m_width = static_cast<std::uint32_t>(output.width / output.scale);
        m_height = static_cast<std::uint32_t>(output.height / output.scale);
        m_pointer =
            zwlr_virtual_pointer_manager_v1_create_virtual_pointer(m_globals.manager, nullptr);
        // Until the seat announces its pointer, the compositor sends no pointer events to any
        // client. A client binds the pointer once it has read the announcement, so the first
        // moves may still reach no window: the tests move until the window sees a move.
        while ((m_globals.seatCapabilities & WL_SEAT_CAPABILITY_POINTER) == 0) {
            if (wl_display_dispatch(m_display.get()) < 0) {
                fail("lost the connection to the compositor");
            }
        }
    }

    Pointer(const Pointer&) = delete;
    Pointer& operator=(const Pointer&) = delete;

    ~Pointer() {
        for (const std::uint32_t button : std::set<std::uint32_t>(m_held)) {
            press(button, false);
        }
        zwlr_virtual_pointer_v1_destroy(m_pointer);
        zwlr_virtual_pointer_manager_v1_destroy(m_globals.manager);
        wl_seat_destroy(m_globals.seat);
        wl_output_destroy(m_globals.output);
        wl_registry_destroy(m_registry);
        wl_display_roundtrip(m_display.get());
    }

    // Runs the commands in the words; an error names the bad command.
    [[nodiscard]] std::optional<std::string> run(const std::vector<std::string>& words) {
        std::size_t i = 0;
        const auto argument = [&]() -> std::string { return i < words.size() ? words[i++] : ""; };
        while (i < words.size()) {
            const std::string command = words[i++];
            if (command == "move") {
                const std::string xWord = argument();
                const std::string yWord = argument();
                const auto x = number(xWord);
                const auto y = number(yWord);
                if (!x || !y || *x >= m_width || *y >= m_height) {
                    return "move needs a position on the output (" + std::to_string(m_width) + "x" +
                           std::to_string(m_height) + "), not '" + xWord + " " + yWord + "'";
                }
                // A hair past the pixel: the compositor's conversion to its fixed-point positions
                // may round down, and x / extent * width lands a hair short of x as often.
                zwlr_virtual_pointer_v1_motion_absolute(m_pointer, now(), *x * SubPixels + 1,
                                                        *y * SubPixels + 1, m_width * SubPixels,
                                                        m_height * SubPixels);
                zwlr_virtual_pointer_v1_frame(m_pointer);
            } else if (command == "down" || command == "up" || command == "click") {
                const std::string word = argument();
                const auto button = buttonCode(word);
                if (!button) {
                    return command + " needs a button (left, middle, right), not '" + word + "'";
                }
                if (command != "up") {
                    press(*button, true);
                }
                if (command != "down") {
                    press(*button, false);
                }
            } else if (command == "wait") {
                const std::string word = argument();
                const auto milliseconds = number(word);
                if (!milliseconds) {
                    return "wait needs milliseconds, not '" + word + "'";
                }
                wl_display_flush(m_display.get());
                std::this_thread::sleep_for(std::chrono::milliseconds(*milliseconds));
            } else {
                return "unknown command '" + command + "'";
            }
        }
        return std::nullopt;
    }

    // Once this returns, the compositor has handled every request and sent its events.
    void roundtrip() {
        if (wl_display_roundtrip(m_display.get()) < 0) {
            fail("lost the connection to the compositor");
        }
    }

private:
    void press(std::uint32_t button, bool down) {
        zwlr_virtual_pointer_v1_button(m_pointer, now(), button,
                                       down ? WL_POINTER_BUTTON_STATE_PRESSED
                                            : WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(m_pointer);
        if (down) {
            m_held.insert(button);
        } else {
            m_held.erase(button);
        }
    }

    std::unique_ptr<wl_display, DisplayDeleter> m_display;
    wl_registry* m_registry = nullptr;
    Globals m_globals;
    zwlr_virtual_pointer_v1* m_pointer = nullptr;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::set<std::uint32_t> m_held;
};

} // namespace

int main(int argc, char* argv[]) {
    Pointer pointer;
    if (argc > 1) {
        if (const auto error = pointer.run({argv + 1, argv + argc})) {
            fail(*error);
        }
        pointer.roundtrip();
        return EXIT_SUCCESS;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream stream(line);
        std::vector<std::string> words;
        for (std::string word; stream >> word;) {
            words.push_back(word);
        }
        if (const auto error = pointer.run(words)) {
            fail(*error);
        }
        pointer.roundtrip();
        std::cout << "ok" << std::endl;
    }
    return EXIT_SUCCESS;
}
