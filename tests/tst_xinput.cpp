// Real pointer input through the X server (xdotool drives its test extension): a drag with the
// real pointer draws, and a gesture keeps the pointer while it leaves the canvas.
#include "mainwindow/Application.h"
#include "mainwindow/FrmKorvel.h"
#include "runtime/Canvas.h"

#include <QApplication>
#include <QProcess>
#include <QTest>

using namespace korvel;

namespace {

constexpr float T = TwipsPerPixel;

// Runs xdotool with the given commands while the event loop goes on.
bool runXdotool(const QStringList& arguments) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    if (!xdotool.waitForStarted()) {
        qWarning("xdotool is not installed (Debian package xdotool)");
        return false;
    }
    while (xdotool.state() != QProcess::NotRunning) {
        QTest::qWait(20);
    }
    return xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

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

private:
    std::unique_ptr<FrmKorvel> m_window;
};

void TestXInput::initTestCase() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        QSKIP("needs an X server");
    }
}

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
        commands << "mousemove" << QString::number(start.x() + i)
                 << QString::number(start.y() + i / 2);
    }
    commands << "mouseup"
             << "1";
    QVERIFY(runXdotool(commands));
    QTRY_COMPARE(m_window->drawingState().releaseX, 300 * T);
    QCOMPARE(m_window->drawingState().buttonDown, 0);
    QCOMPARE(m_window->drawingState().pressX, 100 * T);
    // One unbroken black stroke from the press to the release.
    for (int x = 100; x <= 300; ++x) {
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
    const QPoint released = canvas->mapFromGlobal(frame->mapToGlobal(QPoint(100, 40)));
    QTRY_COMPARE(m_window->drawingState().releaseX, static_cast<float>(released.x()) * T);
    QCOMPARE(m_window->drawingState().releaseY, static_cast<float>(released.y()) * T);
    QCOMPARE(m_window->drawingState().pressX, 400 * T);
    QCOMPARE(m_window->drawingState().buttonDown, 0);
    // The stroke ran on under the frame, in canvas coordinates.
    QCOMPARE(canvas->image().pixel(released), 0xFF000000U);
}

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    korvel::setApplicationProperties();
    korvel::deliverEveryPointerMove();
    TestXInput test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_xinput.moc"
