#pragma once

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

// Opens one of the window's menus with a click on its title, through the window as the platform
// delivers clicks: Qt's menus take a press only once the pointer has moved away from where they
// opened, and only the platform's events move the pointer Qt knows of (a widget's synthetic click
// leaves it unknown). A Wayland compositor may dismiss a menu that synthetic input opened (it has
// no input event of its own to grant the menu's grab to): the title is clicked again then.
[[nodiscard]] inline bool openMenu(QMainWindow* window, QMenu* menu) {
    QMenuBar* bar = window->menuBar();
    QWindow* handle = window->windowHandle();
    const QPoint title = bar->actionGeometry(menu->menuAction()).center();
    for (int attempt = 0; attempt < 3 && !menu->isVisible(); ++attempt) {
        if (attempt > 0) {
            qInfo("the menu did not open; its title is clicked again");
        }
        QTest::mouseClick(handle, Qt::LeftButton, {},
                          handle->mapFromGlobal(bar->mapToGlobal(title)));
        static_cast<void>(QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000));
    }
    return menu->isVisible();
}

// Chooses an item of an open menu with a click, through the menu's own window.
inline void chooseMenuItem(QMenu* menu, QAction* item) {
    QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {},
                      menu->actionGeometry(item).center());
}

} // namespace korvel
