#include "StartDefences.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

namespace {

// A message the toolkit gave while its platform started, kept to be passed on once it has.
struct HeldMessage {
    QtMsgType type;
    std::string file;
    int line;
    std::string function;
    std::string category;
    QString text;
};

struct StartState {
    std::mutex lock;
    bool starting = false;
    QtMessageHandler previous = nullptr;
    std::string failureLine;
    std::vector<HeldMessage> held;
};

StartState& startState() {
    static StartState state;
    return state;
}

std::string described(const char* name, const char* value) {
    return std::string{name} + (value == nullptr ? " unset" : " \"" + std::string{value} + '"');
}

// The toolkit's arguments that choose where it starts.
struct PlatformArguments {
    const char* platform = nullptr;
    const char* display = nullptr;
};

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

// What the toolkit is going to try, as the one line that says it found no display.
std::string failureLine(const PlatformArguments& arguments) {
    const char* platformArgument = arguments.platform;
    const char* displayArgument = arguments.display;
    std::string line = "korvel: no display could be opened (looked at " +
                       described("QT_QPA_PLATFORM", std::getenv("QT_QPA_PLATFORM")) + ", " +
                       described("WAYLAND_DISPLAY", std::getenv("WAYLAND_DISPLAY")) + ", " +
                       described("XDG_RUNTIME_DIR", std::getenv("XDG_RUNTIME_DIR")) + ", " +
                       described("DISPLAY", std::getenv("DISPLAY"));
    if (platformArgument != nullptr) {
        line += ", " + described("-platform", platformArgument);
    }
    if (displayArgument != nullptr) {
        line += ", " + described("-display", displayArgument);
    }
    return line + ")\n";
}

void passOn(QtMessageHandler handler, const HeldMessage& message) {
    const QMessageLogContext context{message.file.empty() ? nullptr : message.file.c_str(),
                                     message.line,
                                     message.function.empty() ? nullptr : message.function.c_str(),
                                     message.category.empty() ? nullptr : message.category.c_str()};
    if (handler != nullptr) {
        handler(message.type, context, message.text);
    } else {
        std::fprintf(stderr, "%s\n",
                     qPrintable(qFormatLogMessage(message.type, context, message.text)));
    }
}

void duringStart(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    StartState& state = startState();
    std::unique_lock guard{state.lock};
    if (!state.starting) {
        const QtMessageHandler previous = state.previous;
        guard.unlock();
        passOn(previous, {type, context.file != nullptr ? context.file : "", context.line,
                          context.function != nullptr ? context.function : "",
                          context.category != nullptr ? context.category : "", text});
        return;
    }
    if (type == QtFatalMsg) {
        // No platform could start: the toolkit's abort would leave a core and advice to
        // reinstall. What it said on the way (each platform it tried) is dropped with it.
        std::fputs(state.failureLine.c_str(), stderr);
        std::_Exit(EXIT_FAILURE);
    }
    state.held.push_back({type, context.file != nullptr ? context.file : "", context.line,
                          context.function != nullptr ? context.function : "",
                          context.category != nullptr ? context.category : "", text});
}

// Runs as the application object's constructor ends, once its platform has started.
void endStart() {
    StartState& state = startState();
    std::vector<HeldMessage> held;
    QtMessageHandler previous = nullptr;
    {
        const std::scoped_lock guard{state.lock};
        if (!state.starting) {
            return;
        }
        state.starting = false;
        held.swap(state.held);
        previous = state.previous;
    }
    qInstallMessageHandler(previous);
    for (const HeldMessage& message : held) {
        const QMessageLogContext context{
            message.file.empty() ? nullptr : message.file.c_str(), message.line,
            message.function.empty() ? nullptr : message.function.c_str(),
            message.category.empty() ? nullptr : message.category.c_str()};
        qt_message_output(message.type, context, message.text);
    }
}

void turnPlatformFailureIntoOneLine(const PlatformArguments& arguments) {
    StartState& state = startState();
    {
        const std::scoped_lock guard{state.lock};
        if (state.starting) {
            return;
        }
        state.starting = true;
        state.failureLine = failureLine(arguments);
    }
    state.previous = qInstallMessageHandler(duringStart);
    qAddPreRoutine(endStart);
}

// Whether Qt is going to try Wayland first: its -platform argument, else QT_QPA_PLATFORM, else
// the session's type.
[[maybe_unused]] bool startsOnWayland(const PlatformArguments& arguments) {
    const char* platforms = arguments.platform;
    if (platforms == nullptr || *platforms == '\0') {
        platforms = std::getenv("QT_QPA_PLATFORM");
    }
    if (platforms == nullptr || *platforms == '\0') {
        const char* session = std::getenv("XDG_SESSION_TYPE");
        return session != nullptr && std::string_view{session} == "wayland";
    }
    return std::string_view{platforms}.starts_with("wayland");
}

// Qt's Wayland client before 6.8 sets up EGL (libEGL, Mesa's drivers, LLVM: tens of megabytes and
// milliseconds) for each window only to learn whether it may draw its own title bar, before it
// asks whether the compositor draws one. Where the compositor does, Qt is told to draw none
// itself, so it never asks.
void leaveDecorationsToCompositor([[maybe_unused]] const PlatformArguments& arguments) {
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0) && defined(KORVEL_ASK_FOR_DECORATIONS)
    if (!qEnvironmentVariableIsSet("QT_WAYLAND_DISABLE_WINDOWDECORATION") &&
        startsOnWayland(arguments) && compositorDecoratesWindows()) {
        qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
    }
#endif
}

// Qt's GTK theme (on GNOME and its kin) starts GDK, which on X11 looks for GL visuals the first
// time it opens a display (it keeps them in a property of the root window for later starts): GLX,
// Mesa's drivers and LLVM, loaded for a window that draws without GL.
void keepGdkFromGl() {
    if (!qEnvironmentVariableIsSet("GDK_GL")) {
        qputenv("GDK_GL", "disable");
    }
}

// Qt's GTK theme starts GTK, which shows none of Korvel's windows: they and the message boxes are
// Qt's, presented to a screen reader by Qt's own accessibility bridge. GTK's bridge would only look
// for the accessibility bus (an X connection of its own, the session bus, an autolaunched one where
// there is none) to present an application without windows.
void keepGtkFromAccessibilityBus() {
    if (!qEnvironmentVariableIsSet("NO_AT_BRIDGE")) {
        qputenv("NO_AT_BRIDGE", "1");
    }
}

// GTK reads its theme's style sheet through GIO's default file system, which on a desktop with
// gvfs is the gvfs daemon's, reached over the session bus. Korvel opens no file through GTK.
void keepGtkToLocalFiles() {
    if (!qEnvironmentVariableIsSet("GIO_USE_VFS")) {
        qputenv("GIO_USE_VFS", "local");
    }
}

// The window takes no text: an input method has nothing to do, yet Qt connects to it as it starts
// (ibus: a D-Bus connection on the main thread, waited for without end when the input method does
// not answer). Qt 6.8 reads a list from QT_IM_MODULES first.
void loadNoInputMethod() {
    qputenv("QT_IM_MODULES", "none");
    qputenv("QT_IM_MODULE", "none");
}

} // namespace

bool prepareStart(int argc, const char* const* argv) {
    if (const auto message = noDisplayMessage(argc, argv)) {
        std::fprintf(stderr, "korvel: %s\n", message->c_str());
        return false;
    }
    const PlatformArguments arguments = platformArguments(argc, argv);
    turnPlatformFailureIntoOneLine(arguments);
    leaveDecorationsToCompositor(arguments);
    keepGdkFromGl();
    keepGtkFromAccessibilityBus();
    keepGtkToLocalFiles();
    loadNoInputMethod();
    return true;
}

} // namespace korvel
