// Starts programs under the X server named by DISPLAY, taking turns, and measures for each start
// the time from exec until its window is mapped and its first paint has reached the X server, and
// its resident memory at that moment. Usage:
//   korvel_startup [--runs N] [--json FILE] NAME=PROGRAM [NAME=PROGRAM...]
//
// How "painted" is told from outside, without changing the program: before each start the root
// window is cleared to a colour no program here draws. A toolkit window is created without a
// background, so once mapped it shows the root's pixels until the program puts its first frame
// there. The driver watches the root for the MapNotify of a window whose _NET_WM_PID is the
// child's, then polls one pixel of the window with GetImage; once that has changed, one GetImage
// of the whole window must hold no pixel of the root's colour. The time is taken when the pixel
// is seen changed, so it is late by at most one poll (about a third of a millisecond). VmRSS is
// then read from /proc, and the program is ended; its CPU time, all threads', comes with it.
#include "ProgramWindow.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <xcb/xcb.h>

namespace {

using namespace korvel::bench;
using namespace std::chrono_literals;

constexpr auto PollInterval = 250us;
constexpr auto RunBudget = 30s;

struct Program {
    std::string name;
    std::string path;
};

struct Sample {
    double startMilliseconds = 0.0;
    long rssKib = 0;
    long rssAnonKib = 0;
    long rssFileKib = 0;
    long ussKib = 0; // the pages of its own: Private_Clean and Private_Dirty of smaps_rollup
    double cpuMilliseconds = 0.0; // of all its threads, until it was ended after the paint
    int round = 0;
    int width = 0;
    int height = 0;
};

// The kB figures of /proc/PID/status.
long statusField(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
        }
    }
    return -1;
}

// The pages the process alone maps, in kB.
long privateKib(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    long total = 0;
    while (std::getline(rollup, line)) {
        if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0) {
            total += std::strtol(line.c_str() + line.find(':') + 1, nullptr, 10);
        }
    }
    return total;
}

// The driver's connection, with the root painted in a colour of its own.
class Display : public XConnection {
public:
    Display() : m_rootPixel(pixelFor(RootRgb)) {
        xcb_change_window_attributes(connection(), screen()->root, XCB_CW_BACK_PIXEL, &m_rootPixel);
        const char* name = "GDK_VISUALS";
        const Reply<xcb_intern_atom_reply_t> atom{xcb_intern_atom_reply(
            connection(),
            xcb_intern_atom(connection(), 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr)};
        m_gdkVisuals = atom != nullptr ? atom->atom : XCB_NONE;
    }

    // Paints the whole root in its colour and waits until the server has done so. GDK's note of
    // the GL visuals it found goes too: each start is GDK's first on this display.
    void clearRoot() {
        if (m_gdkVisuals != XCB_NONE) {
            xcb_delete_property(connection(), screen()->root, m_gdkVisuals);
        }
        xcb_clear_area(connection(), 0, screen()->root, 0, 0, 0, 0);
        sync();
        while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(connection())}) {
        }
    }

    // How many pixels of the rectangle still show the root's colour; none when the window is
    // gone or the image cannot be read.
    [[nodiscard]] std::optional<long> rootPixels(xcb_window_t window, int x, int y, int width,
                                                 int height) {
        const Reply<xcb_get_image_reply_t> reply{xcb_get_image_reply(
            connection(),
            xcb_get_image(connection(), XCB_IMAGE_FORMAT_Z_PIXMAP, window,
                          static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                          ~0U),
            nullptr)};
        if (reply == nullptr) {
            return std::nullopt;
        }
        if (reply->depth != 24 && reply->depth != 32) {
            fail("only windows of depth 24 or 32 can be read, not " + std::to_string(reply->depth));
        }
        const auto* data = xcb_get_image_data(reply.get());
        const int length = xcb_get_image_data_length(reply.get());
        if (length < width * height * 4) {
            fail("an image of an unexpected format came back");
        }
        long count = 0;
        for (int i = 0; i + 3 < length; i += 4) {
            std::uint32_t pixel = 0;
            std::memcpy(&pixel, data + i, sizeof pixel);
            count += (pixel & 0xFFFFFFU) == m_rootPixel ? 1 : 0;
        }
        return count;
    }

private:
    // The pixel value of an RGB colour in the root's TrueColor visual.
    std::uint32_t pixelFor(std::uint32_t rgb) const {
        for (auto depths = xcb_screen_allowed_depths_iterator(screen()); depths.rem != 0;
             xcb_depth_next(&depths)) {
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem != 0;
                 xcb_visualtype_next(&visuals)) {
                const xcb_visualtype_t& visual = *visuals.data;
                if (visual.visual_id != screen()->root_visual) {
                    continue;
                }
                if (visual._class != XCB_VISUAL_CLASS_TRUE_COLOR || visual.red_mask != 0xFF0000U ||
                    visual.green_mask != 0xFF00U || visual.blue_mask != 0xFFU) {
                    fail("the screen needs a 24-bit TrueColor root visual");
                }
                return rgb;
            }
        }
        fail("the root visual was not found");
    }

    std::uint32_t m_rootPixel = 0;
    xcb_atom_t m_gdkVisuals = XCB_NONE;
};

// Fails the run when the program has already ended.
void checkRunning(pid_t pid, const Program& program) {
    if (hasEnded(pid)) {
        fail(program.name + " (" + program.path + ") ended before its window was painted");
    }
}

Sample measure(Display& display, const Program& program) {
    display.clearRoot();
    const auto started = Clock::now();
    const auto deadline = started + RunBudget;
    const pid_t pid = startProgram(program.path);
    const xcb_window_t window = waitForWindow(display, pid, program.name, deadline);

    const auto size = display.size(window);
    if (!size) {
        stopProgram(pid);
        fail(program.name + "'s window vanished");
    }
    const auto [width, height] = *size;
    Sample sample;
    sample.width = width;
    sample.height = height;
    for (;;) {
        if (Clock::now() > deadline) {
            stopProgram(pid);
            fail(program.name + " never painted its window");
        }
        const auto probe = display.rootPixels(window, width / 2, height / 2, 1, 1);
        const auto seen = Clock::now();
        if (probe && *probe == 0) {
            const auto whole = display.rootPixels(window, 0, 0, width, height);
            if (whole && *whole == 0) {
                sample.startMilliseconds =
                    std::chrono::duration<double, std::milli>(seen - started).count();
                break;
            }
        }
        checkRunning(pid, program);
        std::this_thread::sleep_for(PollInterval);
    }
    sample.rssKib = statusField(pid, "VmRSS");
    sample.rssAnonKib = statusField(pid, "RssAnon");
    sample.rssFileKib = statusField(pid, "RssFile");
    sample.ussKib = privateKib(pid);
    sample.cpuMilliseconds = stopProgram(pid);
    // The window goes with the program's connection; the root shows again before the next run.
    waitForDestroy(display, window);
    return sample;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

void usage() {
    std::fprintf(stderr, "usage: korvel_startup [--runs N] [--json FILE] NAME=PROGRAM...\n");
    std::exit(2);
}

} // namespace

int main(int argc, char* argv[]) {
    int runs = 31;
    std::string json;
    std::vector<Program> programs;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (argument == "--json" && i + 1 < argc) {
            json = argv[++i];
        } else if (const auto equals = argument.find('=');
                   equals != std::string::npos && equals > 0 && argument[0] != '-') {
            programs.push_back({argument.substr(0, equals), argument.substr(equals + 1)});
        } else {
            usage();
        }
    }
    if (programs.empty() || runs < 1) {
        usage();
    }

    Display display;
    // One start of each first, not counted: it brings the files into the page cache.
    for (const Program& program : programs) {
        static_cast<void>(measure(display, program));
    }
    std::vector<std::vector<Sample>> samples(programs.size());
    for (int round = 0; round < runs; ++round) {
        // Taking turns, in the other order every second round, so that neither program always
        // follows the other.
        for (std::size_t k = 0; k < programs.size(); ++k) {
            const std::size_t index = round % 2 == 0 ? k : programs.size() - 1 - k;
            samples[index].push_back(measure(display, programs[index]));
            samples[index].back().round = round;
        }
    }

    std::printf("%-10s %10s %10s %12s %12s %12s %9s\n", "program", "start ms", "fastest", "RSS MiB",
                "USS MiB", "CPU ms", "window");
    for (std::size_t i = 0; i < programs.size(); ++i) {
        std::vector<double> starts, rss, uss, cpu;
        for (const Sample& sample : samples[i]) {
            starts.push_back(sample.startMilliseconds);
            rss.push_back(static_cast<double>(sample.rssKib) / 1024.0);
            uss.push_back(static_cast<double>(sample.ussKib) / 1024.0);
            cpu.push_back(sample.cpuMilliseconds);
        }
        const Sample& first = samples[i].front();
        std::printf("%-10s %10.1f %10.1f %12.2f %12.2f %12.1f %4dx%d\n", programs[i].name.c_str(),
                    median(starts), *std::min_element(starts.begin(), starts.end()), median(rss),
                    median(uss), median(cpu), first.width, first.height);
    }

    if (!json.empty()) {
        std::ostringstream out;
        out << "{\"runs\": [";
        const char* separator = "\n";
        for (std::size_t i = 0; i < programs.size(); ++i) {
            for (const Sample& sample : samples[i]) {
                out << separator << "  {\"name\": \"" << programs[i].name
                    << "\", \"round\": " << sample.round
                    << ", \"start_ms\": " << sample.startMilliseconds
                    << ", \"rss_kib\": " << sample.rssKib
                    << ", \"rss_anon_kib\": " << sample.rssAnonKib
                    << ", \"rss_file_kib\": " << sample.rssFileKib
                    << ", \"uss_kib\": " << sample.ussKib
                    << ", \"cpu_ms\": " << sample.cpuMilliseconds << ", \"width\": " << sample.width
                    << ", \"height\": " << sample.height << "}";
                separator = ",\n";
            }
        }
        out << "\n]}\n";
        writeFile(json, out.str());
    }
    return EXIT_SUCCESS;
}
