#include "StartDefences.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>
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
    bool starting = false;   // messages are held
    bool platformUp = false; // the application object's platform has started
    QtMessageHandler previous = nullptr;
    std::vector<HeldMessage> held;
};

StartState& startState() {
    static StartState state;
    return state;
}

// Why no platform started, in one line: what the toolkit said while it tried (the plugin it could
// not find or load, the display it could not reach) and the plugins it has, without its advice to
// reinstall the application.
std::string startFailureLine(const std::vector<HeldMessage>& held, const QString& fatal) {
    QStringList said;
    for (const HeldMessage& message : held) {
        const QString text = message.text.simplified();
        if (message.type != QtDebugMsg && !text.isEmpty() && !said.contains(text)) {
            said.push_back(text);
        }
    }
    const QLatin1String availableAre{"Available platform plugins are: "};
    const qsizetype available = fatal.indexOf(availableAre);
    if (said.isEmpty()) {
        const qsizetype advice = fatal.indexOf(QLatin1String(" Reinstalling the application"));
        said.push_back(fatal.left(advice >= 0 ? advice : available).simplified());
    }
    QString line = said.join(QLatin1String("; "));
    if (available >= 0) {
        QString plugins = fatal.mid(available + availableAre.size()).simplified();
        if (plugins.endsWith(QLatin1Char('.'))) {
            plugins.chop(1);
        }
        line += QLatin1String(" (platform plugins available: ") + plugins + QLatin1Char(')');
    }
    return "korvel: " + line.toStdString() + '\n';
}

// Qt's Wayland client, as it loses its connection to the compositor, says so and ends the program
// itself (_exit), which leaves a held message unsaid.
bool endsTheProgram(QtMsgType type, const QString& text) {
    return type != QtDebugMsg && type != QtInfoMsg &&
           text.startsWith(QLatin1String("The Wayland connection"));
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

HeldMessage heldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    return {type,
            context.file != nullptr ? context.file : "",
            context.line,
            context.function != nullptr ? context.function : "",
            context.category != nullptr ? context.category : "",
            text};
}

[[maybe_unused]] void duringStart(QtMsgType type, const QMessageLogContext& context,
                                  const QString& text) {
    StartState& state = startState();
    std::unique_lock guard{state.lock};
    if (!state.starting) {
        const QtMessageHandler previous = state.previous;
        guard.unlock();
        passOn(previous, heldMessage(type, context, text));
        return;
    }
    if (type == QtFatalMsg && !state.platformUp) {
        // No platform could start: the toolkit's abort would leave a core and advice to
        // reinstall. The display was there (the check before found one, or could not tell).
        std::fputs(startFailureLine(state.held, text).c_str(), stderr);
        std::_Exit(EXIT_FAILURE);
    }
    if (endsTheProgram(type, text)) {
        std::fputs(("korvel: " + text.simplified().toStdString() + '\n').c_str(), stderr);
        std::_Exit(EXIT_FAILURE);
    }
    if (type == QtFatalMsg) {
        // Not the platform's start: the toolkit's own abort, after what it said before.
        std::vector<HeldMessage> held;
        held.swap(state.held);
        state.starting = false;
        const QtMessageHandler previous = state.previous;
        guard.unlock();
        for (const HeldMessage& message : held) {
            passOn(previous, message);
        }
        passOn(previous, heldMessage(type, context, text));
        return;
    }
    state.held.push_back(heldMessage(type, context, text));
}

// Runs as the event loop first turns: the window has been made and shown, and the toolkit's
// first exchanges with the display are over.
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
    // The handler stays, passing every message on: another may have been installed over it.
    for (const HeldMessage& message : held) {
        passOn(previous, message);
    }
}

// Runs as the application object's constructor ends, once its platform has started.
[[maybe_unused]] void platformStarted() {
    {
        const std::scoped_lock guard{startState().lock};
        startState().platformUp = true;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), endStart, Qt::QueuedConnection);
}

void turnPlatformFailureIntoOneLine() {
#ifndef KORVEL_WITHOUT_PLATFORM_FAILURE
    StartState& state = startState();
    {
        const std::scoped_lock guard{state.lock};
        if (state.starting) {
            return;
        }
        state.starting = true;
    }
    state.previous = qInstallMessageHandler(duringStart);
    qAddPreRoutine(platformStarted);
#endif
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
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0) && defined(KORVEL_ASK_FOR_DECORATIONS) &&               \
    !defined(KORVEL_WITHOUT_WAYLAND_DECORATIONS)
    if (!qEnvironmentVariableIsSet("QT_WAYLAND_DISABLE_WINDOWDECORATION") &&
        startsOnWayland(arguments) && compositorDecoratesWindows()) {
        qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
    }
#endif
}

// GDK_GL and NO_AT_BRIDGE are read only by GDK and GTK, which run in this process only under
// Qt's GTK 3 platform theme (GNOME and its kin); the program starts no other program that could
// inherit them. Elsewhere setting them changes nothing.

// GDK, on its first start on an X display, looks for GL visuals (and keeps them in a property of
// the root window for later starts): GLX, Mesa's drivers and LLVM, loaded for a window that draws
// without GL.
void keepGdkFromGl() {
#ifndef KORVEL_WITHOUT_GDK_GL
    if (!qEnvironmentVariableIsSet("GDK_GL")) {
        qputenv("GDK_GL", "disable");
    }
#endif
}

// GTK shows none of Korvel's windows: they and the message boxes are Qt's, presented to a screen
// reader by Qt's own accessibility bridge. GTK's bridge would only look for the accessibility bus
// (an X connection of its own, the session bus, an autolaunched one where there is none) to
// present an application without windows.
void keepGtkFromAccessibilityBus() {
#ifndef KORVEL_WITHOUT_NO_AT_BRIDGE
    if (!qEnvironmentVariableIsSet("NO_AT_BRIDGE")) {
        qputenv("NO_AT_BRIDGE", "1");
    }
#endif
}

// The window takes no text: an input method has nothing to do, yet Qt connects to it as it starts
// (ibus: a D-Bus connection on the main thread, waited for without end when the input method does
// not answer). Qt 6.8 reads a list from QT_IM_MODULES first.
void loadNoInputMethod() {
#ifndef KORVEL_WITHOUT_NO_INPUT_METHOD
    qputenv("QT_IM_MODULES", "none");
    qputenv("QT_IM_MODULE", "none");
#endif
}

} // namespace

bool prepareStart(int argc, const char* const* argv) {
    if (const auto message = noDisplayMessage(argc, argv)) {
        std::fprintf(stderr, "korvel: %s\n", message->c_str());
        return false;
    }
    const PlatformArguments arguments = platformArguments(argc, argv);
    turnPlatformFailureIntoOneLine();
    leaveDecorationsToCompositor(arguments);
    keepGdkFromGl();
    keepGtkFromAccessibilityBus();
    loadNoInputMethod();
    return true;
}

} // namespace korvel
