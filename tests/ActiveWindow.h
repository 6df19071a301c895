#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>

namespace korvel {

// Waits until the application has made the window its active one, with a focus widget and
// working shortcuts. QTest::qWaitForWindowActive cannot tell on platforms that do not report
// activation to the toolkit (Wayland): there it returns once the window is shown, before the
// compositor's activation has arrived.
[[nodiscard]] inline bool waitUntilActive(QWidget* window) {
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; });
}

} // namespace korvel
