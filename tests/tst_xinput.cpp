// Real pointer input through the X server (xdotool drives its test extension): a drag with the
// real pointer draws, a gesture keeps the pointer while it leaves the canvas, a fast mouse's every
// move reaches the stroke, and clearing during a held stroke leaves it going on from the pointer.
#include "HeldStroke.h"
#include "ProcessTesting.h"
#include "TestMain.h"
#include "ZigZag.h"
#include "mainwindow/Application.h"
#include "mainwindow/FrmKorvel.h"
#include "runtime/Canvas.h"

#include <QAbstractButton>
#include <QApplication>
#include <QProcess>
#include <QTest>

using namespace korvel;

namespace {

// drawingState() and currentPoint() are in twips while the canvas and its image are in pixels, so
// expected values are pixels times T: a release at pixel 300 is compared with 300 * T.
constexpr float T = TwipsPerPixel;

// Runs xdotool with the given commands while the event loop goes on.
bool runXdotool(const QStringList& arguments) {
    const ToolRun run = runProgram(QStringLiteral("xdotool"), arguments);
    if (!run.ok) {
        // Callers only see false, so the reason has to reach the test log here.
        qWarning("%s", qPrintable(run.failure));
    }
    return run.ok;
}

// With --sync xdotool waits for the pointer to arrive before its next command, so a press that
// follows lands at this point. The position is in screen coordinates; callers map canvas points
// with mapToGlobal first.
QStringList moveTo(QPoint global) {
    return {"mousemove", "--sync", QString::number(global.x()), QString::number(global.y())};
}

} // namespace

class TestXInput : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void dragWithTheRealPointerDraws();
    void gestureReleasedOverAFrameEndsOnTheCanvas();
    void fastZigZagKeepsEveryVertex_data();
    void fastZigZagKeepsEveryVertex();
    void clearDuringAHeldStrokeGoesOnFromThePointer_data();
    void clearDuringAHeldStrokeGoesOnFromThePointer();

private:
    std::unique_ptr<FrmKorvel> m_window;
};

void TestXInput::initTestCase() {
    // A skip in initTestCase skips every test of the class, so init never opens a window on
    // another platform.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        QSKIP("needs an X server");
    }
}

// Runs before each test and each data row, so no stroke, tool choice or held state carries over
// from the one before.
void TestXInput::init() {
    m_window = std::make_unique<FrmKorvel>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestXInput::cleanup() {
    m_window.reset();
}

void TestXInput::dragWithTheRealPointerDraws() {
    Canvas* canvas = m_window->canvas();
    const QPoint start = canvas->mapToGlobal(QPoint(100, 100));
    QStringList commands = moveTo(start);
    commands << "mousedown"
             << "1";
    for (int i = 1; i <= 200; ++i) {
        // Integer division sets the path: i = 3 gives (103, 101) and i = 200 ends at (300, 200).
        commands << "mousemove" << QString::number(start.x() + i)
                 << QString::number(start.y() + i / 2);
    }
    commands << "mouseup"
             << "1";
    QVERIFY(runXdotool(commands));
    // The events may still be queued when xdotool exits, so this retries until the release has
    // arrived; the plain comparisons after it rely on that.
    QTRY_COMPARE(m_window->drawingState().releaseX, 300 * T);
    QCOMPARE(m_window->drawingState().buttonDown, 0);
    QCOMPARE(m_window->drawingState().pressX, 100 * T);
    // One unbroken black stroke from the press to the release.
    for (int x = 100; x <= 300; ++x) {
        // The same rounding as the moves sent: x = 103 gives y = 101. From one column to the next
        // y grows by at most 1, so one pixel a column is enough to find a gap.
        const int y = 100 + (x - 100) / 2;
        QVERIFY2(canvas->image().pixel(x, y) == 0xFF000000U,
                 qPrintable(QStringLiteral("gap at %1,%2").arg(x).arg(y)));
    }
}

void TestXInput::gestureReleasedOverAFrameEndsOnTheCanvas() {
    Canvas* canvas = m_window->canvas();
    auto* frame = m_window->findChild<QWidget*>(QStringLiteral("fraPensAndPencils"));
    QVERIFY(frame != nullptr);
    QStringList commands = moveTo(canvas->mapToGlobal(QPoint(400, 300)));
    commands << "mousedown"
             << "3";
    commands << moveTo(frame->mapToGlobal(QPoint(100, 40)));
    commands << "mouseup"
             << "3";
    // A press over the frame afterwards starts nothing.
    commands << "mousedown"
             << "1"
             << "mouseup"
             << "1";
    QVERIFY(runXdotool(commands));
    // The release point as the canvas sees it, though the pointer is over the frame; it serves
    // both as the expected release and as the pixel to look at.
    const QPoint released = canvas->mapFromGlobal(frame->mapToGlobal(QPoint(100, 40)));
    QTRY_COMPARE(m_window->drawingState().releaseX, static_cast<float>(released.x()) * T);
    QCOMPARE(m_window->drawingState().releaseY, static_cast<float>(released.y()) * T);
    // Still the x of the first press, not that of the later click over the frame.
    QCOMPARE(m_window->drawingState().pressX, 400 * T);
    QCOMPARE(m_window->drawingState().buttonDown, 0);
    // The stroke ran on under the frame, in canvas coordinates.
    QCOMPARE(canvas->image().pixel(released), 0xFF000000U);
}

void TestXInput::fastZigZagKeepsEveryVertex_data() {
    QTest::addColumn<QString>("gap");
    // A 1000 Hz mouse, and moves sent as fast as the X server takes them.
    QTest::newRow("1 ms apart") << QStringLiteral("0.001");
    QTest::newRow("no gap") << QString();
}

void TestXInput::fastZigZagKeepsEveryVertex() {
    QFETCH(QString, gap);
    // With this attribute set Qt merges queued moves into the latest one, and vertices would be
    // lost before the canvas saw them.
    QVERIFY(!QCoreApplication::testAttribute(Qt::AA_CompressHighFrequencyEvents));
    Canvas* canvas = m_window->canvas();
    const QList<QPoint> vertices = zigZag();
    QStringList commands = moveTo(canvas->mapToGlobal(vertices.first()));
    commands << "mousedown"
             << "1";
    // These moves go without --sync, which would slow them to the pace of the pointer's arrival.
    for (const QPoint& vertex : vertices.mid(1)) {
        const QPoint global = canvas->mapToGlobal(vertex);
        commands << "mousemove" << QString::number(global.x()) << QString::number(global.y());
        if (!gap.isEmpty()) {
            commands << "sleep" << gap;
        }
    }
    commands << "mouseup"
             << "1";
    QVERIFY(runXdotool(commands));
    QTRY_COMPARE(m_window->drawingState().releaseX, static_cast<float>(vertices.last().x()) * T);
    const auto missed = vertexOffTheStroke(canvas->image(), vertices, 0xFF000000U);
    QVERIFY2(!missed, qPrintable(missed.value_or(QString())));
}

void TestXInput::clearDuringAHeldStrokeGoesOnFromThePointer_data() {
    QTest::addColumn<QString>("tool");
    QTest::newRow("Pen") << QStringLiteral("optPen");
    QTest::newRow("Eraser") << QStringLiteral("optErase");
}

void TestXInput::clearDuringAHeldStrokeGoesOnFromThePointer() {
    QFETCH(QString, tool);
    Canvas* canvas = m_window->canvas();
    m_window->activateWindow();
    // xdotool sends the key to the window with the focus, so ctrl+x needs this window active
    // first.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    auto* option = m_window->findChild<QAbstractButton*>(tool);
    QVERIFY(option != nullptr);
    option->setChecked(true);
    QVERIFY(markAwayFromTheStroke(*canvas));
    // The red pixel shows when the clear has happened: it lies away from the stroke, so only the
    // clear should turn it white.
    QCOMPARE(canvas->image().pixel(HeldStroke::AwayFrom), 0xFFFF0000U);
    // There is no mouseup in this run. The X server keeps the button down after xdotool exits, so
    // the second run carries on the same stroke.
    QStringList pressed = moveTo(canvas->mapToGlobal(HeldStroke::Start));
    pressed << "mousedown"
            << "1";
    pressed << moveTo(canvas->mapToGlobal(HeldStroke::Held));
    pressed << "key"
            << "ctrl+x";
    QVERIFY(runXdotool(pressed));
    QTRY_COMPARE(canvas->image().pixel(HeldStroke::AwayFrom), 0xFFFFFFFFU);
    QCOMPARE(canvas->image().pixel(230, 210), 0xFFFFFFFFU);
    QCOMPARE(m_window->drawingState().buttonDown, 1);
    QCOMPARE(canvas->currentPoint(), QPointF(HeldStroke::Held) * T);
    const bool pen = tool == QLatin1String("optPen");
    // The eraser's white would not show on the cleared white canvas, so the path is marked first,
    // with a colour that depends on the tool's own. The check below makes sure the mark differs
    // from white.
    const auto mark = markTheCornersPath(*canvas, pen ? 0x000000 : 0xFFFFFF);
    QVERIFY(mark.has_value() && *mark != 0xFFFFFFFFU);

    QStringList rest = moveTo(canvas->mapToGlobal(HeldStroke::End));
    rest << "mouseup"
         << "1";
    QVERIFY(runXdotool(rest));
    QTRY_COMPARE(m_window->drawingState().releaseX, HeldStroke::End.x() * T);
    // The rest of the stroke must be in the tool's colour, black for the pen and white for the
    // eraser; an empty result means no fault was found.
    const auto fault =
        strokeAfterTheClearFault(canvas->image(), *mark, pen ? 0xFF000000U : 0xFFFFFFFFU);
    QVERIFY2(!fault, qPrintable(fault.value_or(QString())));
}

KORVEL_TEST_MAIN(TestXInput)

#include "tst_xinput.moc"
