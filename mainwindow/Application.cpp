#include "mainwindow/Application.h"

#include "platform/Platform.h"

#include <QApplication>
#include <QIcon>
#include <QSize>
#include <QSocketNotifier>
#include <QString>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace korvel {

namespace {

QIcon windowIcon() {
#ifdef KORVEL_WINDOW_ICON_SIZES
    // PNG renderings made at build time: reading them needs no plugin.
    QIcon icon;
    // The macro expands to a comma-separated list: 16, 32 would add the 16x16 and 32x32 files.
    for (const int size : {KORVEL_WINDOW_ICON_SIZES}) {
        icon.addFile(QStringLiteral(":/korvel/window-icon/%1x%1/korvel.png").arg(size),
                     QSize(size, size));
    }
    return icon;
#else
    return QIcon(QStringLiteral(":/korvel/korvel.svg"));
#endif
}

// Written by the signal handler, read on the main thread.
std::array<int, 2> signalPipe{-1, -1};

void noteSignal(int signal) {
    const int saved = errno;
    const auto byte = static_cast<char>(signal);
    static_cast<void>(write(signalPipe[1], &byte, 1));
    errno = saved;
}

} // namespace

void endOnTerminationSignals() {
    if (signalPipe[0] >= 0 || pipe2(signalPipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char byte = 0;
        while (read(signalPipe[0], &byte, 1) > 0) {
        }
        QCoreApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    // The first signal asks for the end; should the program not end, the next ends it at once.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
}

void setUpApplication() {
    QApplication::setApplicationName(QStringLiteral("Korvel"));
    QApplication::setDesktopFileName(QStringLiteral("korvel"));
    QApplication::setWindowIcon(windowIcon());
    QApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    roundTripWithCompositorAtExit();
    closeWindowsBlockedByModalOnRequest();
    useShortcutsOncePerPress();
}

} // namespace korvel
