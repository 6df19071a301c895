// Closing windows natively on Wayland, many times over, through the compositor: a message box by
// its OK button, the File menu by one of its items, the main window by the compositor's close.
// Qt's Wayland client before 6.8 crashes now and then as a window hides while a frame is in
// flight (a click on OK redraws the button just before the box hides); the program waits for
// that frame, and these loops must see no crash. The program itself, closed by the compositor,
// must end at once each time: Qt 6.11's client hung at exit about one time in ten. It must end so
// too when the compositor has hidden its window, which then gets no frame: its surface may not
// go while a frame callback on it is pending, and the program may not wait for that frame.
#include "HangingServer.h"
#include "TestMain.h"
#include "WaylandTesting.h"
#include "mainwindow/FrmKorvel.h"
#include "platform/Platform.h"
#include "runtime/Canvas.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QWindow>
#include <csignal>

using namespace korvel;

namespace {

// Enough closes for a crash of about two in ten thousand closes to show in the suite's rounds,
// at about a tenth of a second each.
constexpr int MessageBoxCloses = 300;
constexpr int MenuCloses = 100;
constexpr int WindowCloses = 10;
// The exit hang this guards against is a race. Without its defence, on many processors, it came
// at 6 to 9 closes in 300 on Qt 6.8.2 and 6.11.2 and at fewer than 1 in 200 on Qt 6.4.2: 50 closes
// there miss a rate of 2 in 100 in about a third of the runs (0.98^50), so a passing run shows
// little, while a run that hangs has shown the fault for good. With the whole run on one
// processor (tst_closing.wayland.onecore) it came at 13 to 17 closes in 100 on Qt 6.4.2, which 50
// closes miss in about 1 run in 1,000. KORVEL_PROGRAM_CLOSES asks for more closes.
constexpr int ProgramCloses = 50;
// Each way the compositor shows or hides the window, closed so many times.
constexpr int HiddenCloses = 5;
// Far longer than the program takes to end, which is a few milliseconds, or about 0.1 s when its
// window is hidden.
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

// The processes a process started, from any of its threads (Linux's record of their children).
[[nodiscard]] QList<qint64> childrenOf(qint64 pid) {
    QList<qint64> children;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task + QStringLiteral("/children")));
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& child : file.readAll().split(' ')) {
                if (!child.trimmed().isEmpty()) {
                    children.append(child.trimmed().toLongLong());
                }
            }
        }
    }
    return children;
}

// What tests/check-frame-callbacks read in a record: frame callbacks asked for and come, surfaces
// destroyed with one pending.
struct FrameRecord {
    int asked = -1;
    int came = -1;
    int destroyedPending = -1;
};

[[nodiscard]] FrameRecord frameRecord(const QByteArray& errors) {
    static const QRegularExpression summary(QStringLiteral(
        R"(check-frame-callbacks: (\d+) frame callbacks asked for, (\d+) came; \d+ surfaces )"
        R"(destroyed, (\d+) of them)"));
    const QRegularExpressionMatch match = summary.match(QString::fromLocal8Bit(errors));
    if (!match.hasMatch()) {
        return {};
    }
    return {match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt()};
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
    void messageBoxClosedInTheScratchpad();
    void theProgramEndsAsItsWindowCloses();
    void theProgramEndsAsItsHiddenWindowCloses_data();
    void theProgramEndsAsItsHiddenWindowCloses();
    void theProgramEndsAtOnceWithPrintsWaiting();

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

void TestClosing::messageBoxClosedInTheScratchpad() {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Korvel"),
                    QStringLiteral("No default printer is set up."), QMessageBox::Ok,
                    m_window.get());
    box.open();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QPoint origin;
    qint64 id = 0;
    QVERIFY(locate(&box, &origin, &id));
    QVERIFY(runTool(QStringLiteral("swaymsg"),
                    {QStringLiteral("[con_id=%1] move scratchpad").arg(id)}));
    // The box draws while hidden: it asks for a frame that does not come.
    box.setText(QStringLiteral("The printer did not answer."));
    box.repaint();
    const FrameWaits before = frameWaits();
    QVERIFY(runTool(QStringLiteral("swaymsg"), {QStringLiteral("[con_id=%1] kill").arg(id)}));
    if (waitsForFrames()) {
        // Hiding it would race that frame: the box stays until the compositor draws it again.
        QTRY_VERIFY(frameWaits().deferredCloses > before.deferredCloses);
        QVERIFY(box.isVisible());
        QVERIFY(runTool(QStringLiteral("swaymsg"),
                        {QStringLiteral("[con_id=%1] scratchpad show").arg(id)}));
    }
    QTRY_VERIFY(!box.isVisible());
}

void TestClosing::theProgramEndsAsItsWindowCloses() {
    const QString title = m_window->windowTitle();
    m_window.reset();
    bool counted = false;
    const int closes = qEnvironmentVariableIntValue("KORVEL_PROGRAM_CLOSES", &counted);
    for (int i = 0; i < (counted && closes > 0 ? closes : ProgramCloses); ++i) {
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

void TestClosing::theProgramEndsAsItsHiddenWindowCloses_data() {
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<bool>("hidden");
    // What the compositor does with the window during a held stroke, before it closes it.
    QTest::newRow("on its own workspace") << QStringList{} << false;
    QTest::newRow("on another workspace") << QStringList{"move to workspace 9"} << true;
    QTest::newRow("to another workspace and back")
        << QStringList{"move to workspace 9", "move to workspace 1"} << false;
    QTest::newRow("in the scratchpad") << QStringList{"move scratchpad"} << true;
    // Headless sway 1.7 (Debian 12) takes "output HEADLESS-2 disable" and "dpms off" and keeps
    // the output on, a window there drawn: a screen switched off has no row here.
}

void TestClosing::theProgramEndsAsItsHiddenWindowCloses() {
    QFETCH(const QStringList, commands);
    QFETCH(const bool, hidden);
    const QString title = m_window->windowTitle();
    m_window.reset();
    // A point of the program's canvas, in its window.
    const QPoint stroke(200, 200);
    QList<qint64> endTimesMs;
    int framesLeftPending = 0;
    for (int i = 0; i < HiddenCloses; ++i) {
        const QString round = QStringLiteral("close %1: ").arg(i + 1);
        // The program alone is recorded, by the check's own rule: its status is the program's,
        // or 1 for a surface destroyed with a frame callback pending; its summary is on the
        // standard error.
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        program.start(QStringLiteral(KORVEL_CHECK_FRAME_CALLBACKS),
                      {QStringLiteral(KORVEL_PROGRAM)});
        QVERIFY2(program.waitForStarted(), qPrintable(round + program.errorString()));
        QJsonObject node;
        qint64 korvel = 0;
        const auto shown = [&] {
            for (const qint64 child : childrenOf(program.processId())) {
                node = compositorWindow(child, title);
                if (!node.isEmpty()) {
                    korvel = child;
                    return true;
                }
            }
            return program.state() == QProcess::NotRunning;
        };
        // Whatever fails, the program does not outlive the test.
        const auto end = qScopeGuard([&] {
            if (korvel != 0 && program.state() != QProcess::NotRunning) {
                ::kill(static_cast<pid_t>(korvel), SIGKILL);
            }
        });
        QTRY_VERIFY2_WITH_TIMEOUT(shown(), qPrintable(round + "the window never showed"), 10000);
        QVERIFY2(!node.isEmpty(), qPrintable(round + "the program ended before its window showed"));
        const qint64 id = node.value(QStringLiteral("id")).toInteger();
        const QPoint origin = rectOf(node).topLeft();
        // A held stroke: the move next to the point enters the window, the next one moves in it.
        QVERIFY(m_pointer.send(moveTo(origin + stroke + QPoint(1, 1)) + moveTo(origin + stroke)));
        QVERIFY(m_pointer.send({"down", "left"}));
        for (int step = 1; step <= 20; ++step) {
            QVERIFY(m_pointer.send(moveTo(origin + stroke + QPoint(3 * step, 2 * step))));
        }
        for (const QString& command : commands) {
            QVERIFY(runTool(QStringLiteral("swaymsg"),
                            {QStringLiteral("[con_id=%1] %2").arg(id).arg(command)}));
        }
        // The stroke goes on: the held button keeps the pointer on the window, hidden or not,
        // and the window draws what the compositor no longer shows.
        for (int step = 1; step <= 5; ++step) {
            QVERIFY(m_pointer.send(moveTo(origin + stroke + QPoint(60 + 3 * step, 40))));
        }
        QElapsedTimer sinceTheClose;
        sinceTheClose.start();
        QVERIFY(runTool(QStringLiteral("swaymsg"), {QStringLiteral("[con_id=%1] kill").arg(id)}));
        const bool ended = waitForEnd(program, ProgramEndMs);
        endTimesMs.append(sinceTheClose.elapsed());
        QVERIFY(m_pointer.send({"up", "left"}));
        QVERIFY2(ended,
                 qPrintable(round + "the program still runs 5 seconds after its window closed"));
        const QByteArray errors = program.readAllStandardError();
        const FrameRecord record = frameRecord(errors);
        QVERIFY2(record.asked >= 0, qPrintable(round + "no record: " + errors));
        // From Qt 6.8 on the toolkit destroys a pending callback safely, and nothing waits.
        if (QT_VERSION < QT_VERSION_CHECK(6, 8, 0)) {
            QVERIFY2(record.destroyedPending == 0,
                     qPrintable(round +
                                "a surface was destroyed with its frame callback pending:\n" +
                                errors));
        }
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        // The check's status is 1 for a surface destroyed with its callback pending, which from
        // Qt 6.8 on is safe; the program's own status is 0 either way.
        QCOMPARE(program.exitCode(), record.destroyedPending > 0 ? 1 : 0);
        if (record.came < record.asked) {
            ++framesLeftPending;
        }
    }
    if (hidden) {
        // The case itself: the window drew while hidden, and that frame never came. Whether the
        // last moves were drawn before the close depends on timing: once in the row is enough.
        QVERIFY2(framesLeftPending > 0, "every frame came: the window was drawn after all");
    }
    QString times;
    for (const qint64 ms : endTimesMs) {
        times += QStringLiteral(" %1").arg(ms);
    }
    qInfo("ended after the close, in ms:%s; a frame left pending in %d of %d", qPrintable(times),
          framesLeftPending, HiddenCloses);
}

// The real program, five quick Ctrl+P through the compositor against a print server whose
// connects hang (one that is down and drops packets), then a close from the compositor: it ends
// at once, and no print process outlives it.
void TestClosing::theProgramEndsAtOnceWithPrintsWaiting() {
    const QString title = m_window->windowTitle();
    m_window.reset();
    const HangingServer server;
    QVERIFY2(server.hangs(), "the print server's backlog did not fill");
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CUPS_SERVER"), QString::fromLatin1(server.address()));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(KORVEL_PROGRAM), {});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    const auto end = qScopeGuard([&] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            static_cast<void>(waitForEnd(program, ProgramEndMs));
        }
    });
    QJsonObject node;
    QTRY_VERIFY_WITH_TIMEOUT(!(node = compositorWindow(program.processId(), title)).isEmpty() ||
                                 program.state() == QProcess::NotRunning,
                             10000);
    QVERIFY2(!node.isEmpty(), "the program ended before its window showed");
    // wtype's keyboard is new to the seat each time, and its keys can come before the window has
    // bound it: then, and only then, the shortcut is typed again. A print under way shows as the
    // program's print process.
    QList<qint64> prints;
    for (int attempt = 0; attempt < 3 && prints.isEmpty(); ++attempt) {
        QVERIFY(runTool(QStringLiteral("wtype"), {"-s", "200", "-M", "ctrl", "-k", "p", "-k", "p",
                                                  "-k", "p", "-k", "p", "-k", "p", "-m", "ctrl"}));
        static_cast<void>(QTest::qWaitFor(
            [&] { return !(prints = childrenOf(program.processId())).isEmpty(); }, 2000));
    }
    QVERIFY2(!prints.isEmpty(), "Ctrl+P started no print");
    QElapsedTimer sinceTheClose;
    sinceTheClose.start();
    const qint64 id = node.value(QStringLiteral("id")).toInteger();
    QVERIFY(runTool(QStringLiteral("swaymsg"), {QStringLiteral("[con_id=%1] kill").arg(id)}));
    QVERIFY2(waitForEnd(program, ProgramEndMs),
             "the program still runs 5 seconds after its window closed");
    const qint64 endMs = sinceTheClose.elapsed();
    qInfo("the program ended %lld ms after the close", endMs);
    // Half a second, with room for a loaded machine: the hanging connects took seconds before.
    QVERIFY2(endMs < 1500,
             qPrintable(QStringLiteral("the program ended %1 ms after the close").arg(endMs)));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    for (const qint64 print : prints) {
        QVERIFY2(
            ::kill(static_cast<pid_t>(print), 0) != 0 && errno == ESRCH,
            qPrintable(QStringLiteral("the print process %1 outlived the program").arg(print)));
    }
}

KORVEL_TEST_MAIN(TestClosing)

#include "tst_closing.moc"
