#include "StartDefences.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace korvel {

namespace {

enum class Reach { Yes, No, Unknown };

// Connects to a UNIX socket, abstract when the name starts with a NUL, and hangs up at once.
bool answers(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        return false;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() +
                                               (path.front() == '\0' ? 0 : 1));
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(fd);
    return connected;
}

// An X server over the network, at TCP port 6000 + N of the host, as ssh's X forwarding offers
// one on localhost. A host that cannot be found or refuses has no display; one that neither takes
// nor refuses the connection within the wait is left to Qt.
Reach networkReach(const std::string& host, unsigned long number) {
    constexpr int ConnectWaitMs = 2000;
    if (number > 65535 - 6000) {
        return Reach::Unknown;
    }
    const std::string port = std::to_string(6000 + number);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int failure = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
        failure != 0) {
        return failure == EAI_AGAIN ? Reach::Unknown : Reach::No;
    }
    // One wait for all the host's addresses together.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds{ConnectWaitMs};
    Reach reach = Reach::No;
    for (const addrinfo* address = found; address != nullptr && reach != Reach::Yes;
         address = address->ai_next) {
        const int fd =
            ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                     address->ai_protocol);
        if (fd < 0) {
            continue;
        }
        if (::connect(fd, address->ai_addr, address->ai_addrlen) == 0) {
            reach = Reach::Yes;
        } else if (errno == EINPROGRESS) {
            pollfd ready{fd, POLLOUT, 0};
            int error = 0;
            socklen_t length = sizeof error;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            const int answered =
                ::poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
            if (answered <= 0) {
                reach = Reach::Unknown; // no answer in time, or the wait was cut short
            } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
                reach = Reach::Yes;
            }
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return reach;
}

// A Wayland compositor, as libwayland finds it: WAYLAND_SOCKET, else WAYLAND_DISPLAY (default
// wayland-0), absolute or in XDG_RUNTIME_DIR.
[[maybe_unused]] Reach waylandReach(const Environment& environment) {
    if (environment("WAYLAND_SOCKET") != nullptr) {
        return Reach::Unknown;
    }
    const char* display = environment("WAYLAND_DISPLAY");
    std::string name = display != nullptr && *display != '\0' ? display : "wayland-0";
    if (name.front() != '/') {
        const char* runtime = environment("XDG_RUNTIME_DIR");
        if (runtime == nullptr || *runtime == '\0') {
            return Reach::No;
        }
        name = std::string{runtime} + '/' + name;
    }
    return answers(name) ? Reach::Yes : Reach::No;
}

// An X server, as libxcb finds it from a display name: [unix]:N[.S] is a local socket, abstract
// or in /tmp/.X11-unix; a path is a socket; host:N is a network display.
[[maybe_unused]] Reach x11Reach(const char* display) {
    if (display == nullptr || *display == '\0') {
        return Reach::No;
    }
    const std::string_view name{display};
    const auto colon = name.rfind(':');
    if (colon == std::string_view::npos) {
        return Reach::No;
    }
    const std::string_view host = name.substr(0, colon);
    if (!host.empty() && host.front() == '/') {
        return answers(std::string{host}) ? Reach::Yes : Reach::No;
    }
    std::string_view digits = name.substr(colon + 1);
    digits = digits.substr(0, digits.find('.'));
    // The display number as libxcb reads it: ":0917" is display 917.
    unsigned long number = 0;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return Reach::No;
    }
    if (std::from_chars(digits.data(), digits.data() + digits.size(), number).ec != std::errc{}) {
        return Reach::Unknown;
    }
    if (!host.empty() && host != "unix") {
        // Other forms libxcb knows (a protocol prefix, an IPv6 address, DECnet) are left to Qt.
        if (host.find_first_of("/:[") != std::string_view::npos) {
            return Reach::Unknown;
        }
        return networkReach(std::string{host}, number);
    }
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    return answers(std::string{'\0'} + socket) || answers(socket) ? Reach::Yes : Reach::No;
}

std::string described(const char* name, const char* value) {
    return std::string{name} + (value == nullptr ? " unset" : " \"" + std::string{value} + '"');
}

} // namespace

PlatformArguments platformArguments(int argc, const char* const* argv) {
    PlatformArguments found;
    for (int i = 1; i + 1 < argc; ++i) {
        std::string_view argument{argv[i]};
        if (argument.starts_with("--")) {
            argument.remove_prefix(1);
        }
        if (argument == "-platform") {
            found.platform = argv[++i];
        } else if (argument == "-display") {
            found.display = argv[++i];
        }
    }
    return found;
}

std::string noDisplayLine(const PlatformArguments& arguments, const Environment& environment) {
    std::string line = "no display could be opened (looked at " +
                       described("QT_QPA_PLATFORM", environment("QT_QPA_PLATFORM")) + ", " +
                       described("WAYLAND_DISPLAY", environment("WAYLAND_DISPLAY")) + ", " +
                       described("XDG_RUNTIME_DIR", environment("XDG_RUNTIME_DIR")) + ", " +
                       described("DISPLAY", environment("DISPLAY"));
    if (arguments.platform != nullptr) {
        line += ", " + described("-platform", arguments.platform);
    }
    if (arguments.display != nullptr) {
        line += ", " + described("-display", arguments.display);
    }
    return line + ")";
}

std::optional<std::string> noDisplayMessage(int argc, const char* const* argv,
                                            const Environment& environment) {
#ifdef KORVEL_WITHOUT_NO_DISPLAY
    static_cast<void>(argc);
    static_cast<void>(argv);
    static_cast<void>(environment);
    return std::nullopt;
#else
    // The platform list as Qt chooses it, the later choice winning: QT_QPA_PLATFORM, then the
    // -platform argument. Left to itself, Qt tries Wayland or X11 by the session and its build.
    const PlatformArguments arguments = platformArguments(argc, argv);
    std::string platforms;
    if (const char* variable = environment("QT_QPA_PLATFORM");
        variable != nullptr && *variable != '\0') {
        platforms = variable;
    }
    if (arguments.platform != nullptr) {
        platforms = arguments.platform;
    }
    if (platforms.empty()) {
        platforms = "wayland;xcb";
    }

    const char* display = arguments.display != nullptr ? arguments.display : environment("DISPLAY");
    std::string_view rest{platforms};
    while (!rest.empty()) {
        std::string_view platform = rest.substr(0, rest.find(';'));
        rest.remove_prefix(std::min(rest.size(), platform.size() + 1));
        platform = platform.substr(0, platform.find(':')); // the platform's own options follow
        Reach reach = Reach::Unknown;
        if (platform == "xcb") {
            reach = x11Reach(display);
        } else if (platform.starts_with("wayland")) {
            reach = waylandReach(environment);
        }
        if (reach != Reach::No) {
            return std::nullopt;
        }
    }
    return noDisplayLine(arguments, environment);
#endif
}

std::optional<std::string> noDisplayMessage(int argc, const char* const* argv) {
    return noDisplayMessage(argc, argv, [](const char* name) { return std::getenv(name); });
}

} // namespace korvel
