// A fast mouse, or a busy moment, queues pointer moves faster than the window handles them. Every
// queued position must still reach the canvas: the stroke goes through each, never cutting a
// corner to the last one. The moves enter where a platform's do, through the window system
// interface, all queued before the event loop runs.
#include "TestMain.h"
#include "ZigZag.h"
#include "mainwindow/FrmKorvel.h"
#include "runtime/Canvas.h"

#include <QApplication>
#include <QTest>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

using namespace korvel;

namespace {

constexpr QRgb Black = 0xFF000000U;

// Counts the paints a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

} // namespace

class TestFastInput : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void mergingStaysOffOnceTheWindowIsUp();
    void queuedBurstKeepsEveryVertex_data();
    void queuedBurstKeepsEveryVertex();

private:
    void queueMouse(QPoint canvasPixel, Qt::MouseButtons buttons, Qt::MouseButton button,
                    QEvent::Type type);

    std::unique_ptr<FrmKorvel> m_window;
};

void TestFastInput::init() {
    m_window = std::make_unique<FrmKorvel>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestFastInput::cleanup() {
    m_window.reset();
}

void TestFastInput::mergingStaysOffOnceTheWindowIsUp() {
    QVERIFY(!QCoreApplication::testAttribute(Qt::AA_CompressHighFrequencyEvents));
    // Up: a paint after the exposure's has gone through, on Wayland once the compositor has
    // shown the first frame.
    PaintCounter counter;
    m_window->canvas()->installEventFilter(&counter);
    m_window->canvas()->update();
    QTRY_VERIFY(counter.paints > 0);
    QVERIFY(!QCoreApplication::testAttribute(Qt::AA_CompressHighFrequencyEvents));
}

void TestFastInput::queueMouse(QPoint canvasPixel, Qt::MouseButtons buttons, Qt::MouseButton button,
                               QEvent::Type type) {
    QWindow* window = m_window->windowHandle();
    const qreal ratio = window->devicePixelRatio();
    const QPoint inWindow = m_window->canvas()->mapTo(m_window.get(), canvasPixel);
    const QPointF local = QPointF(inWindow) * ratio;
    const QPointF global = QPointF(window->mapToGlobal(inWindow)) * ratio;
    QVERIFY(QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, local, global, buttons, button, type));
}

void TestFastInput::queuedBurstKeepsEveryVertex_data() {
    QTest::addColumn<int>("vertices");
    QTest::addColumn<int>("step");
    QTest::newRow("60 vertices, 6 pixels apart") << 60 << 6;
    QTest::newRow("200 vertices, 2 pixels apart") << 200 << 2;
}

void TestFastInput::queuedBurstKeepsEveryVertex() {
    QFETCH(int, vertices);
    QFETCH(int, step);
    const QList<QPoint> path = zigZag(vertices, step, 100, 220);
    queueMouse(path.first(), Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
    for (const QPoint& vertex : path.mid(1)) {
        queueMouse(vertex, Qt::LeftButton, Qt::NoButton, QEvent::MouseMove);
    }
    queueMouse(path.last(), Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
    QWindowSystemInterface::flushWindowSystemEvents();
    QTRY_COMPARE(m_window->drawingState().buttonDown, 0);

    const QImage& image = m_window->canvas()->image();
    const auto missed = vertexOffTheStroke(image, path, Black, image.devicePixelRatio());
    QVERIFY2(!missed, qPrintable(missed.value_or(QString())));
}

KORVEL_TEST_MAIN(TestFastInput)

#include "tst_fastinput.moc"
