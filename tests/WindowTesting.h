#pragma once

#include "WaylandTesting.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <cmath>

namespace korvel {

// Waits until the application has made the window its active one, with a focus widget and
// working shortcuts. QTest::qWaitForWindowActive cannot tell on platforms that do not report
// activation to the toolkit (Wayland): there it returns once the window is shown, before the
// compositor's activation has arrived.
[[nodiscard]] inline bool waitUntilActive(QWidget* window) {
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; });
}

// Resizes a shown window and waits until it shows the new size. On Wayland the compositor must
// show it at that size too (it measures in pixels of its own, at the ratio it showed the window
// at before). A configure the compositor sent for the old size before it saw the new one (the
// activation's, say) resizes the window back, for good: then the window is resized again.
[[nodiscard]] inline bool resizeShownWindow(QWidget* window, QSize size) {
    const bool wayland = QGuiApplication::platformName() == QLatin1String("wayland");
    const double ratio =
        wayland ? rectOf(compositorWindow(window)).width() / double(window->width()) : 1.0;
    const auto resized = [window, size] { return window->size() == size; };
    const auto near = [ratio](int shown, int expected) {
        return std::abs(shown - expected * ratio) <= std::ceil(ratio);
    };
    QSize shown;
    const auto shownThere = [&] {
        shown = rectOf(compositorWindow(window)).size();
        return near(shown.width(), size.width()) && near(shown.height(), size.height());
    };
    constexpr int Attempts = 3;
    for (int attempt = 1; attempt <= Attempts; ++attempt) {
        window->resize(size);
        if (!QTest::qWaitFor(resized)) {
            qWarning("\"%s\" is %dx%d, not %dx%d", qPrintable(window->windowTitle()),
                     window->width(), window->height(), size.width(), size.height());
            return false;
        }
        if (!wayland) {
            return true;
        }
        if (!QTest::qWaitFor([&] { return shownThere() || !resized(); }, 10000)) {
            break;
        }
        if (resized()) {
            return true;
        }
        qInfo("the compositor's configure for %dx%d came after the resize to %dx%d (%d of %d)",
              window->width(), window->height(), size.width(), size.height(), attempt, Attempts);
    }
    qWarning("the compositor shows \"%s\" at %dx%d, not at %dx%d times %g; the window is %dx%d",
             qPrintable(window->windowTitle()), shown.width(), shown.height(), size.width(),
             size.height(), ratio, window->width(), window->height());
    return false;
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

// A key held down with its modifier, as the window system delivers it: one press, the given
// number of auto-repeated presses, one release, through the window as key events come from the
// platform (so through the toolkit's shortcuts too).
inline void holdKey(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers, int repeats) {
    QWindow* handle = window->window()->windowHandle();
    const Qt::Key modifierKey = modifiers.testFlag(Qt::ControlModifier) ? Qt::Key_Control
                                : modifiers.testFlag(Qt::AltModifier)   ? Qt::Key_Alt
                                                                        : Qt::Key_unknown;
    if (modifierKey != Qt::Key_unknown) {
        qt_handleKeyEvent(handle, QEvent::KeyPress, modifierKey, Qt::NoModifier);
    }
    qt_handleKeyEvent(handle, QEvent::KeyPress, key, modifiers);
    for (int i = 0; i < repeats; ++i) {
        qt_handleKeyEvent(handle, QEvent::KeyPress, key, modifiers, {}, true);
    }
    qt_handleKeyEvent(handle, QEvent::KeyRelease, key, modifiers);
    if (modifierKey != Qt::Key_unknown) {
        qt_handleKeyEvent(handle, QEvent::KeyRelease, modifierKey, modifiers);
    }
    QCoreApplication::processEvents();
}

// On Wayland, gives the window an input event of the compositor's own: a click through it on a
// point of the widget, done once the window has seen its release (a release that came after a
// menu opened would close the menu). A menu that a synthetic key opens there may grab the
// pointer only after such an event (from Qt 6.9 on Qt does not even ask without one). Elsewhere
// it does nothing.
[[nodiscard]] inline bool clickThroughTheCompositor(QWidget* widget, QPoint local) {
    if (QGuiApplication::platformName() != QLatin1String("wayland")) {
        return true;
    }
    const QJsonObject node = compositorWindow(widget->window());
    VirtualPointer* pointer = applicationPointer();
    if (node.isEmpty() || pointer == nullptr) {
        return false;
    }
    class ReleaseSeen : public QObject {
    public:
        bool seen = false;

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override {
            seen = seen || (event->type() == QEvent::MouseButtonRelease &&
                            qobject_cast<QWindow*>(watched) != nullptr);
            return false;
        }
    } release;
    MoveRecorder moves;
    QCoreApplication::instance()->installEventFilter(&moves);
    const bool reached = reachOnOutput(*pointer, moves, widget, local, rectOf(node).topLeft());
    QCoreApplication::instance()->removeEventFilter(&moves);
    if (!reached) {
        return false;
    }
    QCoreApplication::instance()->installEventFilter(&release);
    const bool clicked =
        pointer->send({"click", "left"}) && QTest::qWaitFor([&] { return release.seen; });
    QCoreApplication::instance()->removeEventFilter(&release);
    if (!clicked) {
        qWarning("the click through the compositor did not reach \"%s\"",
                 qPrintable(widget->window()->windowTitle()));
    }
    return clicked;
}

} // namespace korvel
