// Closing windows natively on Wayland, many times over, through the compositor: a message box by
// its OK button, the File menu by one of its items, the main window by the compositor's close.
// Qt's Wayland client before 6.8 crashes now and then as a window hides while a frame is in
// flight (a click on OK redraws the button just before the box hides); the program waits for
// that frame, and these loops must see no crash. The program itself, closed by the compositor,
// must end at once each time: Qt 6.11's client hung at exit about one time in ten.
#include "TestMain.h"
#include "WaylandTesting.h"
#include "mainwindow/FrmKorvel.h"
#include "platform/Platform.h"
#include "runtime/Canvas.h"

#include <QAbstractButton>
#include <QJsonObject>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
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
constexpr int ProgramCloses = 50;
// Far longer than the program takes to end, which is a few milliseconds.
constexpr int ProgramEndMs = 5000;

// Where the compositor shows the window, once it shows it at the window's size.
[[nodiscard]] bool locate(const QWidget* window, QPoint* origin, qint64* id = nullptr) {
    const QJsonObject node = shownAtItsSize(window);
    if (node.isEmpty()) {
        return false;
    }
    *origin = rectOf(node).topLeft();
    if (id != nullptr) {
        *id = node.value(QStringLiteral("id")).toInteger();
    }
    return true;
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
    void theProgramEndsAsItsWindowCloses();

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
    // Under tests/check-frame-callbacks only this process's connection is recorded: the
    // connection is open, and the programs the test starts keep out of the record.
    qunsetenv("WAYLAND_DEBUG");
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
    return reachOnOutput(m_pointer, m_moves, widget, local, origin);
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
        const int waits = after.completed + after.notDrawn + after.abandoned - before.completed -
                          before.notDrawn - before.abandoned;
        QCOMPARE_GE(waits, MessageBoxCloses);
        QCOMPARE_GT(after.completed, before.completed);
        // The boxes are shown: no wait gave up on a frame.
        QCOMPARE(after.abandoned, before.abandoned);
        qInfo("frame waits: %d came, %d found the box not drawn",
              after.completed - before.completed, after.notDrawn - before.notDrawn);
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

void TestClosing::theProgramEndsAsItsWindowCloses() {
    const QString title = m_window->windowTitle();
    m_window.reset();
    for (int i = 0; i < ProgramCloses; ++i) {
        const QString round = QStringLiteral("close %1: ").arg(i + 1);
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(KORVEL_PROGRAM), {});
        QVERIFY2(program.waitForStarted(), qPrintable(round + program.errorString()));
        QJsonObject node;
        const auto shown = [&] {
            node = compositorWindow(program.processId(), title);
            return !node.isEmpty() || program.state() == QProcess::NotRunning;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(shown(), qPrintable(round + "the window never showed"), 10000);
        QVERIFY2(!node.isEmpty(), qPrintable(round + "the program ended before its window showed"));
        const qint64 id = node.value(QStringLiteral("id")).toInteger();
        QVERIFY(runTool(QStringLiteral("swaymsg"), {QStringLiteral("[con_id=%1] kill").arg(id)}));
        QVERIFY2(waitForEnd(program, ProgramEndMs),
                 qPrintable(round + "the program still runs 5 seconds after its window closed"));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }
}

KORVEL_TEST_MAIN(TestClosing)

#include "tst_closing.moc"
