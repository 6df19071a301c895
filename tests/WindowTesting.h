#pragma once

#include "WaylandTesting.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace korvel {

// Waits until the application has made the window its active one, with a focus widget and
// working shortcuts. QTest::qWaitForWindowActive cannot tell on platforms that do not report
// activation to the toolkit (Wayland): there it returns once the window is shown, before the
// compositor's activation has arrived.
[[nodiscard]] inline bool waitUntilActive(QWidget* window) {
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; });
}

// Waits until a window that was just resized shows its new size. On Wayland the compositor must
// show it at that size too: until it has taken the new size, a configure it sent for the old
// one (the activation's, say) can still arrive and resize the window back for a while.
[[nodiscard]] inline bool waitForSize(QWidget* window, QSize size) {
    const auto resized = [window, size] { return window->size() == size; };
    if (!QTest::qWaitFor(resized)) {
        qWarning("\"%s\" is %dx%d, not %dx%d", qPrintable(window->windowTitle()), window->width(),
                 window->height(), size.width(), size.height());
        return false;
    }
    if (QGuiApplication::platformName() == QLatin1String("wayland") &&
        shownAtItsSize(window).isEmpty()) {
        return false;
    }
    return QTest::qWaitFor(resized);
}

// Opens one of the window's menus with a click on its title. Qt's menus take a press only once
// the pointer has moved away from where they opened, and only the platform's events move the
// pointer Qt knows of (a widget's synthetic click leaves it unknown): the click goes through the
// window as the platform delivers clicks. On Wayland a menu is a popup that grabs the pointer,
// which the compositor grants only for an input event of its own (a synthetic click has none, and
// from Qt 6.9 on Qt does not even ask without one): there the click is a real one, through the
// compositor.
[[nodiscard]] inline bool openMenu(QMainWindow* window, QMenu* menu) {
    QMenuBar* bar = window->menuBar();
    QWindow* handle = window->windowHandle();
    const QPoint title = bar->actionGeometry(menu->menuAction()).center();
    const auto opened = [menu] {
        return QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000);
    };
    if (QGuiApplication::platformName() != QLatin1String("wayland")) {
        QTest::mouseClick(handle, Qt::LeftButton, {},
                          handle->mapFromGlobal(bar->mapToGlobal(title)));
        return opened();
    }
    const QJsonObject node = compositorWindow(window);
    if (node.isEmpty()) {
        qWarning("the compositor does not know the window \"%s\"",
                 qPrintable(window->windowTitle()));
        return false;
    }
    // The pointer stays on the seat for the other menus the run opens. It first reaches the
    // title, seen by the window: after a window under the pointer has gone (a message box, a
    // menu) the compositor gives the pointer to the window beneath only on a move.
    VirtualPointer* pointer = applicationPointer();
    MoveRecorder moves;
    QCoreApplication::instance()->installEventFilter(&moves);
    const bool reached =
        pointer != nullptr && reachOnOutput(*pointer, moves, bar, title, rectOf(node).topLeft());
    QCoreApplication::instance()->removeEventFilter(&moves);
    if (!reached || !pointer->send({"click", "left"})) {
        return false;
    }
    return opened();
}

// Chooses an item of an open menu with a click, through the menu's own window.
inline void chooseMenuItem(QMenu* menu, QAction* item) {
    QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {},
                      menu->actionGeometry(item).center());
}

} // namespace korvel
