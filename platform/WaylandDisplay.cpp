#include "WaylandDisplay.h"

#include "platform/Platform.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGlobal>
#include <dlfcn.h>
#include <poll.h>
#include <utility>

#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0) && defined(QT_FEATURE_wayland)
#if QT_CONFIG(wayland)
#define KORVEL_PUBLIC_WAYLAND_INTERFACE 1
#endif
#endif
#if !defined(KORVEL_PUBLIC_WAYLAND_INTERFACE) && defined(KORVEL_WAIT_FOR_FRAMES)
#include <qpa/qplatformnativeinterface.h>
#endif

namespace korvel {

namespace {

// The client library's calls, looked up in libwayland-client, which the platform plugin has
// loaded: the program does not link it.
struct Connection {
    void* display = nullptr;
    int (*flush)(void*) = nullptr;
    int (*roundTrip)(void*) = nullptr;
    int (*fd)(void*) = nullptr;
};

void* applicationDisplay() {
    if (!onWayland()) {
        return nullptr;
    }
#if defined(KORVEL_PUBLIC_WAYLAND_INTERFACE)
    auto* application = qGuiApp->nativeInterface<QNativeInterface::QWaylandApplication>();
    return application != nullptr ? application->display() : nullptr;
#elif defined(KORVEL_WAIT_FOR_FRAMES)
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    return native != nullptr ? native->nativeResourceForIntegration("wl_display") : nullptr;
#else
    return nullptr;
#endif
}

Connection connection() {
    Connection found;
    if (qGuiApp == nullptr) {
        return found;
    }
    found.display = applicationDisplay();
    if (found.display == nullptr) {
        return {};
    }
    void* library = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (library == nullptr) {
        return {};
    }
    using Call = int (*)(void*);
    found.flush = reinterpret_cast<Call>(dlsym(library, "wl_display_flush"));
    found.roundTrip = reinterpret_cast<Call>(dlsym(library, "wl_display_roundtrip"));
    found.fd = reinterpret_cast<Call>(dlsym(library, "wl_display_get_fd"));
    // The plugin keeps the library loaded for the life of the application.
    dlclose(library);
    return found;
}

// One post routine for both defences that act at exit, so that their order is this file's, not
// the order in which they were set up.
bool exitRoutineAdded = false;
bool roundTripAtExit = false;
void (*settleWindowsFirst)() = nullptr;

void atExit() {
    exitRoutineAdded = false;
    if (auto* settle = std::exchange(settleWindowsFirst, nullptr); settle != nullptr) {
        settle();
    }
    if (std::exchange(roundTripAtExit, false)) {
        roundTripWithCompositor();
    }
}

void addExitRoutine() {
    if (!exitRoutineAdded) {
        exitRoutineAdded = true;
        // Runs as the application object goes, before its platform connection does.
        qAddPostRoutine(atExit);
    }
}

} // namespace

bool onWayland() {
    // The prefix also matches variants such as "wayland-egl"; "xcb" does not match.
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void flushToCompositor() {
    if (const Connection wayland = connection(); wayland.flush != nullptr) {
        wayland.flush(wayland.display);
    }
}

void roundTripWithCompositor() {
    if (const Connection wayland = connection(); wayland.roundTrip != nullptr) {
        wayland.roundTrip(wayland.display);
    }
}

void waitForCompositorInput(int timeoutMs) {
    const Connection wayland = connection();
    if (wayland.fd == nullptr) {
        return;
    }
    pollfd input{wayland.fd(wayland.display), POLLIN, 0};
    // Interrupted or failed: the caller looks again, as after any wake.
    (void)poll(&input, 1, timeoutMs);
}

void settleWindowsAtExit(void (*settleWindows)()) {
    settleWindowsFirst = settleWindows;
    addExitRoutine();
}

void roundTripWithCompositorAtExit() {
#ifndef KORVEL_WITHOUT_EXIT_ROUND_TRIP
    if (connection().roundTrip == nullptr) {
        return;
    }
    roundTripAtExit = true;
    addExitRoutine();
#endif
}

} // namespace korvel
