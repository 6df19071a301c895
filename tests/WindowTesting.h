#pragma once

#include <QApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <optional>
#include <utility>

namespace korvel {

// Waits until the application has made the window its active one, with a focus widget and
// working shortcuts. QTest::qWaitForWindowActive cannot tell on platforms that do not report
// activation to the toolkit (Wayland): there it returns once the window is shown, before the
// compositor's activation has arrived.
[[nodiscard]] inline bool waitUntilActive(QWidget* window) {
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; });
}

namespace detail {

// Where the window's top left corner lies on the compositor's output (run-under-wayland), in
// logical pixels, as sway's IPC tells; nullopt when it does not know the window.
[[nodiscard]] inline std::optional<QPoint> originOnOutput(const QWidget* window) {
    QProcess swaymsg;
    swaymsg.start(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")});
    if (!swaymsg.waitForFinished(10000) || swaymsg.exitCode() != 0) {
        qWarning("swaymsg could not tell the windows: %s", swaymsg.readAllStandardError().data());
        return std::nullopt;
    }
    const qint64 pid = QCoreApplication::applicationPid();
    const QString title = window->windowTitle();
    std::function<std::optional<QPoint>(const QJsonObject&)> find =
        [&](const QJsonObject& node) -> std::optional<QPoint> {
        if (node.value(QStringLiteral("pid")).toInteger() == pid &&
            node.value(QStringLiteral("name")).toString() == title) {
            const QJsonObject rect = node.value(QStringLiteral("rect")).toObject();
            return QPoint(rect.value(QStringLiteral("x")).toInt(),
                          rect.value(QStringLiteral("y")).toInt());
        }
        for (const auto& key : {QStringLiteral("nodes"), QStringLiteral("floating_nodes")}) {
            for (const QJsonValue child : node.value(key).toArray()) {
                if (auto found = find(child.toObject())) {
                    return found;
                }
            }
        }
        return std::nullopt;
    };
    return find(QJsonDocument::fromJson(swaymsg.readAllStandardOutput()).object());
}

// korvel-pointer reads commands from its input and ends, releasing its buttons, when the input
// closes.
class PointerProcess : public QProcess {
public:
    using QProcess::QProcess;
    PointerProcess(const PointerProcess&) = delete;
    PointerProcess& operator=(const PointerProcess&) = delete;
    ~PointerProcess() override {
        closeWriteChannel();
        if (!waitForFinished(5000)) {
            kill();
            waitForFinished();
        }
    }
};

// A click through the compositor's seat, with the virtual pointer korvel-pointer (built beside
// the test programs) adds: real input, with a serial of the compositor's own. The pointer stays
// on the seat until the application ends (its QProcess is the application's child).
[[nodiscard]] inline bool clickOnOutput(QPoint output) {
    static PointerProcess* pointer = nullptr;
    if (pointer == nullptr) {
        const QString program = QCoreApplication::applicationDirPath() + "/korvel-pointer";
        if (!QFileInfo(program).isExecutable()) {
            qWarning("%s is not built: it needs libwayland-dev (script/bootstrap test)",
                     qPrintable(program));
            return false;
        }
        pointer = new PointerProcess(qApp);
        pointer->start(program, QStringList{});
        if (!pointer->waitForStarted()) {
            qWarning("korvel-pointer did not start: %s", qPrintable(pointer->errorString()));
            std::exchange(pointer, nullptr)->deleteLater();
            return false;
        }
    }
    pointer->write(
        QStringLiteral("move %1 %2 click left\n").arg(output.x()).arg(output.y()).toLatin1());
    const bool answered = QTest::qWaitFor([] { return pointer->canReadLine(); }, 10000);
    if (!answered || pointer->readLine().trimmed() != "ok") {
        qWarning("korvel-pointer could not click: %s", pointer->readAllStandardError().data());
        return false;
    }
    return true;
}

} // namespace detail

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
    const std::optional<QPoint> origin = detail::originOnOutput(window);
    if (!origin) {
        qWarning("the compositor does not know the window \"%s\"",
                 qPrintable(window->windowTitle()));
        return false;
    }
    if (!detail::clickOnOutput(*origin + bar->mapTo(window, title))) {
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
