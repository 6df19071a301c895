// Measures pointer-to-pixel latency from outside: the time from a pointer move reaching the X
// server until the pixel at the moved-to position shows in the server's framebuffer. Usage:
//   korvel_latency [--rounds N] [--moves N] [--bursts N] [--json FILE] NAME=PROGRAM...
// Runs under an Xvfb started with -shmem; KORVEL_XVFB_SHMID names its framebuffer's segment
// (bench/with-xvfb starts one so). Each program is started in turns, in the other order every
// second round, and so is the probe's own floor ("x-server"): a window of the probe's own into
// which the probe draws the pixel itself right after the move, which is what the X server alone
// costs.
//
// Each program must start with a black pen of one pixel and draw, with the left button held, a
// line from the last position to each new one. The probe presses the button over the canvas with
// XTest and walks a serpentine there, so that every target is a pixel not yet drawn. An isolated
// move is sent, then the framebuffer is read (straight from memory, without disturbing the
// server) until the target turns black, then the probe pauses a few milliseconds. A burst is
// BurstLength moves sent at once; its time is until the last move's pixel shows. The cursor is
// hidden with XFixes, so that it is never drawn into the framebuffer. With its own floor the probe
// also times a bare round trip to the server after each isolated move.
#include "ProgramWindow.h"

#include <X11/XWDFile.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <endian.h>
#include <sstream>
#include <string>
#include <sys/shm.h>
#include <thread>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xtest.h>

namespace {

using namespace korvel::bench;
using namespace std::chrono_literals;

// Tells the core that this is a busy wait, so that it yields to its sibling thread and saves power.
inline void spinHint() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}

constexpr std::uint32_t White = 0xFFFFFF;
constexpr int BurstLength = 10;
constexpr int WarmUpMoves = 20;
constexpr auto Pause = 3ms;
constexpr auto DrawBudget = 2s;
constexpr auto StartBudget = 30s;
// Where the serpentine runs, from the window's top-left corner: below the menu bar and above the
// panels at the bottom of Korvel's canvas.
constexpr int AreaLeft = 30;
constexpr int AreaTop = 60;
constexpr int AreaRight = 500;
constexpr int AreaBottom = 400;
constexpr int Step = 4;
constexpr int RowGap = 5;
// The probe's own window: room for the serpentine with the same margins.
constexpr std::uint16_t OwnWidth = AreaRight + AreaLeft;
constexpr std::uint16_t OwnHeight = AreaBottom + AreaTop;

struct Program {
    std::string name;
    std::string path; // empty for the probe's own floor
};

struct Samples {
    std::vector<double> isolated;
    std::vector<double> burst;
    std::vector<double> roundTrips;
};

struct Point {
    int x = 0;
    int y = 0;
};

// Xvfb's framebuffer in its shared memory segment: an XWD header, a colour map, then the pixels.
class Framebuffer {
public:
    Framebuffer() {
        const char* id = std::getenv("KORVEL_XVFB_SHMID");
        if (id == nullptr || *id == '\0') {
            fail("KORVEL_XVFB_SHMID is not set: run under an Xvfb started with -shmem, for "
                 "instance through bench/with-xvfb");
        }
        const int shmid = std::atoi(id);
        shmid_ds status{};
        if (shmctl(shmid, IPC_STAT, &status) != 0) {
            fail("cannot read the X server's framebuffer segment " + std::string(id) + ": " +
                 std::strerror(errno));
        }
        void* memory = shmat(shmid, nullptr, SHM_RDONLY);
        if (memory == reinterpret_cast<void*>(-1)) {
            fail("cannot attach the X server's framebuffer: " + std::string(std::strerror(errno)));
        }
        m_memory = static_cast<const unsigned char*>(memory);
        // Xvfb leaves its segment behind when it ends. Linux keeps a removed segment while it is
        // attached: it goes with the X server and the probe, however they end.
        shmctl(shmid, IPC_RMID, nullptr);
        XWDFileHeader header{};
        if (status.shm_segsz < sizeof header) {
            fail("the framebuffer segment is too small");
        }
        std::memcpy(&header, m_memory, sizeof header);
        // XWD headers are big-endian; the pixels are in the order byte_order gives.
        static_assert(sizeof header % sizeof(CARD32) == 0);
        auto* fields = reinterpret_cast<CARD32*>(&header);
        for (std::size_t i = 0; i < sizeof header / sizeof(CARD32); ++i) {
            fields[i] = be32toh(fields[i]);
        }
        if (header.file_version != XWD_FILE_VERSION || header.bits_per_pixel != 32 ||
            header.byte_order != XCB_IMAGE_ORDER_LSB_FIRST || header.red_mask != 0xFF0000U ||
            header.green_mask != 0xFF00U || header.blue_mask != 0xFFU) {
            fail("the framebuffer is not 32 bits a pixel in RGB order (start Xvfb with a depth "
                 "of 24)");
        }
        m_width = static_cast<int>(header.pixmap_width);
        m_height = static_cast<int>(header.pixmap_height);
        m_stride = header.bytes_per_line;
        m_pixels = m_memory + header.header_size + std::size_t{header.ncolors} * sz_XWDColor;
        if (header.header_size + std::size_t{header.ncolors} * sz_XWDColor +
                std::size_t{m_stride} * header.pixmap_height >
            status.shm_segsz) {
            fail("the framebuffer's header does not fit its segment");
        }
    }
    ~Framebuffer() { shmdt(m_memory); }
    Framebuffer(const Framebuffer&) = delete;
    Framebuffer& operator=(const Framebuffer&) = delete;

    [[nodiscard]] std::uint32_t pixel(Point point) const {
        const auto* address = reinterpret_cast<const volatile std::uint32_t*>(
            m_pixels + std::size_t{m_stride} * static_cast<std::size_t>(point.y) +
            static_cast<std::size_t>(point.x) * 4);
        return *address & 0xFFFFFFU;
    }

    [[nodiscard]] bool contains(Point point) const {
        return point.x >= 0 && point.y >= 0 && point.x < m_width && point.y < m_height;
    }

private:
    const unsigned char* m_memory = nullptr;
    const unsigned char* m_pixels = nullptr;
    std::uint32_t m_stride = 0;
    int m_width = 0;
    int m_height = 0;
};

// The pixels a walk visits, each a new one: along a row in steps, down to the next row at its
// end, back along that row.
class Serpentine {
public:
    explicit Serpentine(Point origin) : m_origin(origin), m_x(AreaLeft), m_y(AreaTop) {}

    [[nodiscard]] Point current() const { return {m_origin.x + m_x, m_origin.y + m_y}; }

    Point next() {
        const int x = m_x + m_direction * Step;
        if (x < AreaLeft || x > AreaRight) {
            m_y += RowGap;
            m_direction = -m_direction;
            if (m_y > AreaBottom) {
                fail("the walk ran out of canvas: ask for fewer moves");
            }
        } else {
            m_x = x;
        }
        return current();
    }

private:
    Point m_origin;
    int m_x;
    int m_y;
    int m_direction = 1;
};

class Probe {
public:
    Probe() {
        xcb_connection_t* c = m_display.connection();
        const Reply<xcb_test_get_version_reply_t> test{
            xcb_test_get_version_reply(c, xcb_test_get_version(c, 2, 2), nullptr)};
        if (test == nullptr) {
            fail("the X server has no XTEST extension");
        }
        const Reply<xcb_xfixes_query_version_reply_t> fixes{xcb_xfixes_query_version_reply(
            c, xcb_xfixes_query_version(c, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
            nullptr)};
        if (fixes == nullptr || fixes->major_version < 4) {
            fail("the X server has no XFIXES extension of version 4, which hides the cursor");
        }
        xcb_xfixes_hide_cursor(c, root());
        xcb_change_window_attributes(c, root(), XCB_CW_BACK_PIXEL, &RootRgb);
        m_gc = xcb_generate_id(c);
        const std::uint32_t black = 0;
        xcb_create_gc(c, m_gc, root(), XCB_GC_FOREGROUND, &black);
        m_display.sync();
    }

    // One run of the program: isolated moves with a burst after every few of them.
    Samples run(const Program& program, int moves, int bursts) {
        xcb_connection_t* c = m_display.connection();
        xcb_clear_area(c, 0, root(), 0, 0, 0, 0);
        m_display.sync();
        while (const Reply<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
        }
        const auto deadline = Clock::now() + StartBudget;
        pid_t pid = 0;
        xcb_window_t window = XCB_NONE;
        m_own = XCB_NONE;
        if (program.path.empty()) {
            window = m_own = xcb_generate_id(c);
            const std::uint32_t values[] = {White};
            xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root(), 0, 0, OwnWidth, OwnHeight, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                              XCB_CW_BACK_PIXEL, values);
            xcb_map_window(c, window);
            m_display.sync();
        } else {
            pid = startProgram(program.path);
            window = waitForWindow(m_display, pid, program.name, deadline);
        }
        const auto size = m_display.size(window);
        const auto position = m_display.position(window);
        if (!size || !position || size->first <= AreaRight || size->second <= AreaBottom) {
            fail(program.name + "'s window is gone or smaller than " +
                 std::to_string(AreaRight + 1) + "x" + std::to_string(AreaBottom + 1));
        }
        Serpentine walk({position->first, position->second});
        waitUntilWhite(program, walk.current(), deadline, pid);

        const Point start = walk.current();
        fakeInput(XCB_MOTION_NOTIFY, 0, start);
        xcb_flush(c);
        std::this_thread::sleep_for(20ms);
        fakeInput(XCB_BUTTON_PRESS, 1, start);
        drawOwn(start);
        xcb_flush(c);
        static_cast<void>(waitForBlack(program, start, Clock::now()));

        for (int i = 0; i < WarmUpMoves; ++i) {
            static_cast<void>(sample(program, walk, 1));
        }
        Samples samples;
        auto& [isolated, burst, roundTrips] = samples;
        for (int i = 0; i < moves; ++i) {
            isolated.push_back(sample(program, walk, 1));
            // What one round trip to the server costs, as a toolkit pays it before a paint.
            if (program.path.empty()) {
                const auto sent = Clock::now();
                m_display.sync();
                roundTrips.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
            }
            // The bursts spread evenly over the isolated moves.
            if ((i + 1) * bursts / moves != i * bursts / moves) {
                burst.push_back(sample(program, walk, BurstLength));
            }
        }
        while (static_cast<int>(burst.size()) < bursts) {
            burst.push_back(sample(program, walk, BurstLength));
        }

        fakeInput(XCB_BUTTON_RELEASE, 1, walk.current());
        xcb_flush(c);
        if (program.path.empty()) {
            xcb_destroy_window(c, window);
            m_display.sync();
        } else {
            if (hasEnded(pid)) {
                fail(program.name + " ended during the run");
            }
            stopProgram(pid);
            waitForDestroy(m_display, window);
        }
        return samples;
    }

private:
    [[nodiscard]] xcb_window_t root() const { return m_display.screen()->root; }

    void fakeInput(std::uint8_t type, std::uint8_t detail, Point point) {
        xcb_test_fake_input(m_display.connection(), type, detail, XCB_CURRENT_TIME, root(),
                            static_cast<std::int16_t>(point.x), static_cast<std::int16_t>(point.y),
                            0);
    }

    // The probe's own floor draws the pixel itself, in the same write as the move. Its window
    // sits at the root's origin, so root coordinates are its own.
    void drawOwn(Point point) {
        if (m_own == XCB_NONE) {
            return;
        }
        const xcb_point_t at{static_cast<std::int16_t>(point.x),
                             static_cast<std::int16_t>(point.y)};
        xcb_poly_point(m_display.connection(), XCB_COORD_MODE_ORIGIN, m_own, m_gc, 1, &at);
    }

    // Milliseconds from writing the moves until the last one's pixel shows.
    double sample(const Program& program, Serpentine& walk, int count) {
        Point target;
        for (int i = 0; i < count; ++i) {
            target = walk.next();
            if (!m_framebuffer.contains(target) || m_framebuffer.pixel(target) == 0) {
                fail("the walk reached a pixel already drawn or off the screen at " +
                     describe(target));
            }
            fakeInput(XCB_MOTION_NOTIFY, 0, target);
            drawOwn(target);
        }
        // Taken before the write: the X server may run and handle the moves before the write
        // returns to the probe.
        const auto sent = Clock::now();
        xcb_flush(m_display.connection());
        const auto seen = waitForBlack(program, target, sent);
        std::this_thread::sleep_for(Pause);
        return std::chrono::duration<double, std::milli>(seen - sent).count();
    }

    Clock::time_point waitForBlack(const Program& program, Point target, Clock::time_point sent) {
        const auto deadline = sent + DrawBudget;
        for (;;) {
            const auto now = Clock::now();
            if (m_framebuffer.pixel(target) == 0) {
                return now;
            }
            if (now > deadline) {
                fail(program.name + " drew nothing at " + describe(target) + " within " +
                     std::to_string(std::chrono::milliseconds{DrawBudget}.count()) +
                     " ms of the move");
            }
            spinHint();
        }
    }

    void waitUntilWhite(const Program& program, Point point, Clock::time_point deadline,
                        pid_t pid) {
        while (m_framebuffer.pixel(point) != White) {
            if (Clock::now() > deadline) {
                fail(program.name + " did not paint its canvas white at " + describe(point));
            }
            if (pid != 0 && hasEnded(pid)) {
                fail(program.name + " ended before it painted its window");
            }
            std::this_thread::sleep_for(1ms);
        }
        // The first frame may come in parts: give the rest of it time to land.
        std::this_thread::sleep_for(200ms);
    }

    static std::string describe(Point point) {
        std::ostringstream text;
        text << '(' << point.x << ", " << point.y << ')';
        return text.str();
    }

    XConnection m_display;
    Framebuffer m_framebuffer;
    xcb_gcontext_t m_gc = 0;
    xcb_window_t m_own = XCB_NONE;
};

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[index];
}

void usage() {
    std::fprintf(stderr, "usage: korvel_latency [--rounds N] [--moves N] [--bursts N] [--json "
                         "FILE] NAME=PROGRAM...\n");
    std::exit(2);
}

} // namespace

int main(int argc, char* argv[]) {
    int rounds = 15;
    int moves = 200;
    int bursts = 40;
    std::string json;
    std::vector<Program> programs;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else if (argument == "--moves" && i + 1 < argc) {
            moves = std::atoi(argv[++i]);
        } else if (argument == "--bursts" && i + 1 < argc) {
            bursts = std::atoi(argv[++i]);
        } else if (argument == "--json" && i + 1 < argc) {
            json = argv[++i];
        } else if (const auto equals = argument.find('=');
                   equals != std::string::npos && equals > 0 && argument[0] != '-') {
            programs.push_back({argument.substr(0, equals), argument.substr(equals + 1)});
            if (programs.back().path.empty()) {
                usage();
            }
        } else {
            usage();
        }
    }
    if (programs.empty() || rounds < 1 || moves < 1 || bursts < 0) {
        usage();
    }
    programs.push_back({"x-server", ""});

    Probe probe;
    // One run of each first, not counted: it brings the files into the page cache.
    for (const Program& program : programs) {
        static_cast<void>(probe.run(program, 1, 0));
    }
    struct Run {
        std::size_t program;
        int round;
        Samples samples;
    };
    std::vector<Run> runs;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < programs.size(); ++k) {
            const std::size_t index = round % 2 == 0 ? k : programs.size() - 1 - k;
            runs.push_back({index, round, probe.run(programs[index], moves, bursts)});
        }
    }

    std::printf("%-10s %-10s %8s %8s %8s %8s\n", "program", "kind", "p50 ms", "p90 ms", "p99 ms",
                "samples");
    for (std::size_t i = 0; i < programs.size(); ++i) {
        Samples all;
        for (const Run& run : runs) {
            if (run.program == i) {
                for (auto [to, from] : {std::pair{&all.isolated, &run.samples.isolated},
                                        {&all.burst, &run.samples.burst},
                                        {&all.roundTrips, &run.samples.roundTrips}}) {
                    to->insert(to->end(), from->begin(), from->end());
                }
            }
        }
        for (const auto& [kind, values] : {std::pair{"isolated", &all.isolated},
                                           {"burst-last", &all.burst},
                                           {"round-trip", &all.roundTrips}}) {
            if (values->empty()) {
                continue;
            }
            std::printf("%-10s %-10s %8.3f %8.3f %8.3f %8zu\n", programs[i].name.c_str(), kind,
                        percentile(*values, 0.5), percentile(*values, 0.9),
                        percentile(*values, 0.99), values->size());
        }
    }

    if (!json.empty()) {
        std::ostringstream out;
        out << "{\"burst_length\": " << BurstLength << ", \"runs\": [";
        const char* separator = "\n";
        const auto list = [&out](const std::vector<double>& values) {
            out << "[";
            for (std::size_t i = 0; i < values.size(); ++i) {
                out << (i == 0 ? "" : ", ") << values[i];
            }
            out << "]";
        };
        for (const Run& run : runs) {
            out << separator << "  {\"name\": \"" << programs[run.program].name
                << "\", \"round\": " << run.round << ", \"isolated_ms\": ";
            list(run.samples.isolated);
            out << ", \"burst_last_ms\": ";
            list(run.samples.burst);
            if (!run.samples.roundTrips.empty()) {
                out << ", \"round_trip_ms\": ";
                list(run.samples.roundTrips);
            }
            out << "}";
            separator = ",\n";
        }
        out << "\n]}\n";
        writeFile(json, out.str());
    }
    return EXIT_SUCCESS;
}
