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

// What the toolkit is going to try, as the one line that says it found no display.
std::string failureLine(int argc, const char* const* argv) {
    const char* platformArgument = nullptr;
    const char* displayArgument = nullptr;
    for (int i = 1; i + 1 < argc; ++i) {
        std::string_view argument{argv[i]};
        if (argument.starts_with("--")) {
            argument.remove_prefix(1);
        }
        if (argument == "-platform") {
            platformArgument = argv[++i];
        } else if (argument == "-display") {
            displayArgument = argv[++i];
        }
    }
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

void turnPlatformFailureIntoOneLine(int argc, const char* const* argv) {
    StartState& state = startState();
    {
        const std::scoped_lock guard{state.lock};
        if (state.starting) {
            return;
        }
        state.starting = true;
        state.failureLine = failureLine(argc, argv);
    }
    state.previous = qInstallMessageHandler(duringStart);
    qAddPreRoutine(endStart);
}

} // namespace

bool prepareStart(int argc, const char* const* argv) {
    if (const auto message = noDisplayMessage(argc, argv)) {
        std::fprintf(stderr, "korvel: %s\n", message->c_str());
        return false;
    }
    turnPlatformFailureIntoOneLine(argc, argv);
    return true;
}

} // namespace korvel
