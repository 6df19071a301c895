#pragma once

// Driving the real window through the run's own compositor (run-under-wayland): the pointer is
// a virtual one that korvel-pointer adds to the compositor's seat, and the compositor tells
// through its IPC (swaymsg) where a window is, which a Wayland client cannot know.

#include "ProcessTesting.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QRect>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace korvel {

// Runs a program to its end while the event loop goes on; false with a warning if it fails.
[[nodiscard]] inline bool runTool(const QString& program, const QStringList& arguments,
                                  QByteArray* output) {
    ToolRun run = runProgram(program, arguments);
    if (!run.ok) {
        qWarning("%s", qPrintable(run.failure));
        return false;
    }
    if (output != nullptr) {
        *output = std::move(run.output);
    }
    return true;
}

[[nodiscard]] inline bool runTool(const QString& program, const QStringList& arguments) {
    return runTool(program, arguments, nullptr);
}

// A virtual pointer on the compositor's seat, for as long as the object lives: korvel-pointer
// (built beside the test programs) reads commands a line at a time, answers each once the
// compositor has sent the events to the window, and ends, releasing its buttons, when its input
// closes.
class VirtualPointer : public QObject {
public:
    explicit VirtualPointer(QObject* parent = nullptr) : QObject(parent) {}
    VirtualPointer(const VirtualPointer&) = delete;
    VirtualPointer& operator=(const VirtualPointer&) = delete;
    ~VirtualPointer() override {
        m_process.closeWriteChannel();
        if (!waitForEnd(m_process, 5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    [[nodiscard]] bool start() {
        const QString program = QCoreApplication::applicationDirPath() + "/korvel-pointer";
        if (!QFileInfo(program).isExecutable()) {
            qWarning("%s is not built: it needs libwayland-dev (script/bootstrap test)",
                     qPrintable(program));
            return false;
        }
        m_process.start(program, QStringList{});
        if (!m_process.waitForStarted()) {
            qWarning("korvel-pointer did not start: %s", qPrintable(m_process.errorString()));
            return false;
        }
        return true;
    }

    [[nodiscard]] bool send(const QStringList& commands) {
        m_process.write(commands.join(QLatin1Char(' ')).toLatin1() + '\n');
        QDeadlineTimer deadline(10000);
        while (!m_process.canReadLine()) {
            if (m_process.state() != QProcess::Running || deadline.hasExpired()) {
                qWarning("korvel-pointer gave no answer: %s",
                         m_process.readAllStandardError().constData());
                return false;
            }
            QTest::qWait(1);
        }
        const QByteArray answer = m_process.readLine().trimmed();
        if (answer != "ok") {
            qWarning("korvel-pointer answered \"%s\": %s", answer.constData(),
                     m_process.readAllStandardError().constData());
            return false;
        }
        return true;
    }

private:
    QProcess m_process;
};

[[nodiscard]] inline QStringList moveTo(QPoint output) {
    return {QStringLiteral("move"), QString::number(output.x()), QString::number(output.y())};
}

// Records where the last pointer move reached a window, in the window's coordinates.
class MoveRecorder : public QObject {
public:
    QPointer<QWindow> window;
    QPointF position{-1, -1};
    Qt::MouseButtons buttons;
    int moves = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseMove && qobject_cast<QWindow*>(watched) != nullptr) {
            const auto* move = static_cast<QMouseEvent*>(event);
            window = qobject_cast<QWindow*>(watched);
            position = move->position();
            buttons = move->buttons();
            ++moves;
        }
        return false;
    }
};

// The window's node in the compositor's tree of windows; empty when there is none.
[[nodiscard]] inline QJsonObject findWindow(const QJsonObject& node, qint64 pid,
                                            const QString& title) {
    if (node.value(QStringLiteral("pid")).toInteger() == pid &&
        node.value(QStringLiteral("name")).toString() == title) {
        return node;
    }
    for (const auto& key : {QStringLiteral("nodes"), QStringLiteral("floating_nodes")}) {
        for (const QJsonValue child : node.value(key).toArray()) {
            QJsonObject found = findWindow(child.toObject(), pid, title);
            if (!found.isEmpty()) {
                return found;
            }
        }
    }
    return {};
}

// The node of a window of the process pid, found by its title; empty when there is none.
[[nodiscard]] inline QJsonObject compositorWindow(qint64 pid, const QString& title) {
    QByteArray tree;
    if (!runTool(QStringLiteral("swaymsg"), {"-t", "get_tree", "-r"}, &tree)) {
        return {};
    }
    return findWindow(QJsonDocument::fromJson(tree).object(), pid, title);
}

// The node of one of this program's windows, found by its title.
[[nodiscard]] inline QJsonObject compositorWindow(const QWidget* window) {
    return compositorWindow(QCoreApplication::applicationPid(), window->windowTitle());
}

// Where a node lies on the output, in logical pixels.
[[nodiscard]] inline QRect rectOf(const QJsonObject& node) {
    const QJsonObject rect = node.value(QStringLiteral("rect")).toObject();
    return {rect.value(QStringLiteral("x")).toInt(), rect.value(QStringLiteral("y")).toInt(),
            rect.value(QStringLiteral("width")).toInt(),
            rect.value(QStringLiteral("height")).toInt()};
}

// The window's node once the compositor shows it at the window's size (it knows a window once it
// is mapped, at the size the client gave it); empty, with a warning, when it does not within 5
// seconds.
[[nodiscard]] inline QJsonObject shownAtItsSize(const QWidget* window) {
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        QJsonObject node = compositorWindow(window);
        if (!node.isEmpty() && rectOf(node).size() == window->size()) {
            return node;
        }
        QTest::qWait(5);
    }
    qWarning("the compositor does not show \"%s\" at %dx%d", qPrintable(window->windowTitle()),
             window->width(), window->height());
    return {};
}

// Moves the pointer onto a point of a widget whose window lies at origin on the output, until
// the window sees the move there. The move that enters a window comes as an enter event, not a
// move, and the compositor sends no move to where the pointer already is: a move next to the
// point comes first. Until a window has bound the seat's new pointer, moves go unseen: they are
// sent again.
[[nodiscard]] inline bool reachOnOutput(VirtualPointer& pointer, const MoveRecorder& moves,
                                        const QWidget* widget, QPoint local, QPoint origin) {
    const QWidget* window = widget->window();
    const QPoint expected = widget->mapTo(window, local);
    const auto there = [&] {
        return moves.window == window->windowHandle() && moves.position == expected;
    };
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (!pointer.send(moveTo(origin + expected + QPoint(1, 0)) + moveTo(origin + expected))) {
            return false;
        }
        QDeadlineTimer seen(250);
        while (!there() && !seen.hasExpired()) {
            QTest::qWait(2);
        }
        if (there()) {
            return true;
        }
    }
    qWarning("the pointer does not reach %d,%d in \"%s\" (last move at %g,%g)", expected.x(),
             expected.y(), qPrintable(window->windowTitle()), moves.position.x(),
             moves.position.y());
    return false;
}

// A virtual pointer that stays on the seat until the application ends (it is the application's
// child), started the first time it is asked for; nullptr, with a warning, when it cannot start.
[[nodiscard]] inline VirtualPointer* applicationPointer() {
    static QPointer<VirtualPointer> pointer;
    if (pointer == nullptr) {
        auto* started = new VirtualPointer(QCoreApplication::instance());
        if (!started->start()) {
            started->deleteLater();
            return nullptr;
        }
        pointer = started;
    }
    return pointer;
}

} // namespace korvel
