#pragma once

#include <functional>
#include <optional>
#include <string>

namespace korvel {

// The environment as the program reads it: a variable's value, or null when it is not set.
using Environment = std::function<const char*(const char*)>;

// Qt ends a program that can reach no display with an abort, a core dump and advice to reinstall
// it. Before the application object exists, this looks where Qt would: the platforms it would
// try (its -platform argument, QT_QPA_PLATFORM, else Wayland and X11), and
// whether each has a display to connect to: a Wayland compositor's socket, an X server's, local
// or over the network. It returns the one line to print when none has, and nothing when one has,
// when a platform needs no display (offscreen) or when it cannot tell (a remote host that does
// not answer in time): Qt then decides.
[[nodiscard]] std::optional<std::string> noDisplayMessage(int argc, const char* const* argv,
                                                          const Environment& environment);
[[nodiscard]] std::optional<std::string> noDisplayMessage(int argc, const char* const* argv);

} // namespace korvel
