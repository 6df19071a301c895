// Closing windows natively on Wayland, many times over, through the compositor: a message box by
// its OK button, the File menu by one of its items, the main window by the compositor's close.
// Qt's Wayland client before 6.8 crashes now and then as a window hides while a frame is in
// flight (a click on OK redraws the button just before the box hides); the program waits for
// that frame, and these loops must see no crash.
#include "TestMain.h"
#include "mainwindow/FrmKorvel.h"
#include "runtime/Canvas.h"
#include "runtime/FrameWait.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QWindow>

using namespace korvel;

namespace {

// Enough closes for a crash of about two in ten thousand closes to show in the suite's rounds,
// at about a tenth of a second each.
constexpr int MessageBoxCloses = 300;
constexpr int MenuCloses = 100;
constexpr int WindowCloses = 10;

// Runs a program to its end while the event loop goes on; false with a warning if it fails.
[[nodiscard]] bool runTool(const QString& program, const QStringList& arguments,
                           QByteArray* output = nullptr) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        qWarning("%s did not start: %s", qPrintable(program), qPrintable(process.errorString()));
        return false;
    }
    QDeadlineTimer deadline(10000);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QTest::qWait(2);
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        qWarning("%s did not finish within 10 seconds", qPrintable(program));
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
        return false;
    }
    if (output != nullptr) {
        *output = process.readAllStandardOutput();
    }
    return true;
}

// The virtual pointer of korvel-pointer: it answers each line of commands once the compositor
// has sent their events.
class VirtualPointer {
public:
    VirtualPointer() = default;
    VirtualPointer(const VirtualPointer&) = delete;
    VirtualPointer& operator=(const VirtualPointer&) = delete;
    ~VirtualPointer() {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    [[nodiscard]] bool start() {
        m_process.start(QStringLiteral(KORVEL_POINTER), QStringList{});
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
        return m_process.readLine().trimmed() == "ok";
    }

private:
    QProcess m_process;
};

// Where the last pointer move reached a window, in the window's coordinates.
class MoveRecorder : public QObject {
public:
    QPointer<QWindow> window;
    QPointF position{-1, -1};
    int moves = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseMove && qobject_cast<QWindow*>(watched) != nullptr) {
            window = qobject_cast<QWindow*>(watched);
            position = static_cast<QMouseEvent*>(event)->position();
            ++moves;
        }
        return false;
    }
};

QStringList moveTo(QPoint output) {
    return {QStringLiteral("move"), QString::number(output.x()), QString::number(output.y())};
}

// The window's node in the compositor's tree, found by the program's pid and the title.
QJsonObject findNode(const QJsonObject& node, const QString& title) {
    if (node.value(QStringLiteral("pid")).toInteger() == QCoreApplication::applicationPid() &&
        node.value(QStringLiteral("name")).toString() == title) {
        return node;
    }
    for (const auto& key : {QStringLiteral("nodes"), QStringLiteral("floating_nodes")}) {
        for (const QJsonValue child : node.value(key).toArray()) {
            QJsonObject found = findNode(child.toObject(), title);
            if (!found.isEmpty()) {
                return found;
            }
        }
    }
    return {};
}

QJsonObject compositorNode(const QWidget* window) {
    QByteArray tree;
    if (!runTool(QStringLiteral("swaymsg"), {"-t", "get_tree", "-r"}, &tree)) {
        return {};
    }
    return findNode(QJsonDocument::fromJson(tree).object(), window->windowTitle());
}

// Where the compositor shows the window, once it shows it at the window's size.
[[nodiscard]] bool locate(const QWidget* window, QPoint* origin, qint64* id = nullptr) {
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        const QJsonObject node = compositorNode(window);
        const QJsonObject rect = node.value(QStringLiteral("rect")).toObject();
        if (QSize(rect.value(QStringLiteral("width")).toInt(),
                  rect.value(QStringLiteral("height")).toInt()) == window->size()) {
            *origin = {rect.value(QStringLiteral("x")).toInt(),
                       rect.value(QStringLiteral("y")).toInt()};
            if (id != nullptr) {
                *id = node.value(QStringLiteral("id")).toInteger();
            }
            return true;
        }
        QTest::qWait(5);
    }
    qWarning("the compositor does not show \"%s\" at %dx%d", qPrintable(window->windowTitle()),
             window->width(), window->height());
    return false;
}

} // namespace

class TestClosing : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void messageBoxClosedByItsOkButton();
    void fileMenuClosedByChoosingAnItem();
    void mainWindowClosedByTheCompositor();

private:
    // Moves the pointer onto a point of a widget of a window at origin on the output (a menu is
    // placed relative to the window), until the window sees the move there.
    [[nodiscard]] bool reach(const QWidget* widget, QPoint local, QPoint origin);
    [[nodiscard]] bool click(const QWidget* widget, QPoint local, QPoint origin) {
        return reach(widget, local, origin) && m_pointer.send({"click", "left"});
    }
    [[nodiscard]] bool showMainWindow();

    VirtualPointer m_pointer;
    MoveRecorder m_moves;
    std::unique_ptr<FrmKorvel> m_window;
    QPoint m_origin;
};

void TestClosing::initTestCase() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
    QVERIFY2(qEnvironmentVariableIsSet("SWAYSOCK"),
             "no compositor IPC in SWAYSOCK: run under run-under-wayland");
    QVERIFY(m_pointer.start());
    QCoreApplication::instance()->installEventFilter(&m_moves);
}

void TestClosing::init() {
    QVERIFY(showMainWindow());
}

void TestClosing::cleanup() {
    m_window.reset();
}

bool TestClosing::showMainWindow() {
    m_window = std::make_unique<FrmKorvel>();
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get())) {
        qWarning("the main window is not exposed");
        return false;
    }
    return locate(m_window.get(), &m_origin) && reach(m_window->canvas(), {10, 10}, m_origin);
}

bool TestClosing::reach(const QWidget* widget, QPoint local, QPoint origin) {
    const QWidget* window = widget->window();
    const QPoint expected = widget->mapTo(window, local);
    // The compositor sends no move to where the pointer already is: a move next to it first.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int before = m_moves.moves;
        if (!m_pointer.send(moveTo(origin + expected + QPoint(1, 0)) + moveTo(origin + expected))) {
            return false;
        }
        for (int i = 0; i < 50 && m_moves.moves == before; ++i) {
            QTest::qWait(2);
        }
        if (m_moves.window == window->windowHandle() && m_moves.position == expected) {
            return true;
        }
    }
    qWarning("the pointer does not reach %d,%d in \"%s\"", expected.x(), expected.y(),
             qPrintable(window->windowTitle()));
    return false;
}

void TestClosing::messageBoxClosedByItsOkButton() {
    const FrameWaits before = frameWaits();
    for (int i = 0; i < MessageBoxCloses; ++i) {
        // The box the program shows when a print fails.
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Korvel"),
                        QStringLiteral("No default printer is set up."), QMessageBox::Ok,
                        m_window.get());
        box.open();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QPoint origin;
        QVERIFY(locate(&box, &origin));
        const QAbstractButton* ok = box.button(QMessageBox::Ok);
        QVERIFY(click(ok, ok->rect().center(), origin));
        QTRY_VERIFY2(!box.isVisible(), qPrintable(QStringLiteral("close %1").arg(i + 1)));
    }
    const FrameWaits after = frameWaits();
    if (waitsForFrames()) {
        // Each close waited for the box's frame first.
        QCOMPARE_GE(after.completed + after.timedOut - before.completed - before.timedOut,
                    MessageBoxCloses);
        QCOMPARE_GT(after.completed, before.completed);
        qInfo("frame waits: %d came, %d ran out of time", after.completed - before.completed,
              after.timedOut - before.timedOut);
    }
}

void TestClosing::fileMenuClosedByChoosingAnItem() {
    auto* menu = m_window->findChild<QMenu*>(QStringLiteral("mnuFile"));
    QVERIFY(menu != nullptr);
    const QMenuBar* bar = m_window->menuBar();
    const QRect title = bar->actionGeometry(menu->menuAction());
    QAction* clear = m_window->findChild<QAction*>(QStringLiteral("mnuFileClear"));
    QVERIFY(clear != nullptr);
    int cleared = 0;
    connect(clear, &QAction::triggered, this, [&cleared] { ++cleared; });
    for (int i = 0; i < MenuCloses; ++i) {
        QVERIFY(click(bar, title.center(), m_origin));
        QTRY_VERIFY(menu->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        // The compositor places the menu where the window asked, relative to the window.
        const QPoint menuOrigin = m_origin + menu->pos() - m_window->pos();
        QVERIFY(click(menu, menu->actionGeometry(clear).center(), menuOrigin));
        QTRY_VERIFY2(!menu->isVisible(), qPrintable(QStringLiteral("close %1").arg(i + 1)));
    }
    QCOMPARE(cleared, MenuCloses);
}

void TestClosing::mainWindowClosedByTheCompositor() {
    for (int i = 0; i < WindowCloses; ++i) {
        // A stroke first, so that the window has just drawn.
        const Canvas* canvas = m_window->canvas();
        QVERIFY(reach(canvas, {100, 100}, m_origin));
        QVERIFY(m_pointer.send(QStringList{"down", "left"} + moveTo(m_origin + QPoint(200, 150)) +
                               QStringList{"up", "left"}));
        QPoint origin;
        qint64 id = 0;
        QVERIFY(locate(m_window.get(), &origin, &id));
        QVERIFY(runTool(QStringLiteral("swaymsg"), {QStringLiteral("[con_id=%1] kill").arg(id)}));
        QTRY_VERIFY2(!m_window->isVisible(), qPrintable(QStringLiteral("close %1").arg(i + 1)));
        QVERIFY(showMainWindow());
    }
}

KORVEL_TEST_MAIN(TestClosing)

#include "tst_closing.moc"
