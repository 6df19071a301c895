// Touch screens and pens. Qt turns a touch or a pen that no widget takes into left-button mouse
// events; on the canvas and on the controls these must act exactly as the left button does. The
// input enters where a platform's would, through the window system interface, so what is tested
// is Qt's own translation.
#include "ScrollBarParts.h"
#include "WindowTesting.h"
#include "controls/Swatch.h"
#include "drawing/DrawingState.h"
#include "mainwindow/Application.h"
#include "mainwindow/FrmKorvel.h"
#include "runtime/Canvas.h"

#include <QApplication>
#include <QPointingDevice>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QWindow>
#include <array>
#include <qpa/qwindowsysteminterface.h>
#include <qpa/qwindowsysteminterface_p.h>

using namespace korvel;

namespace {

constexpr float T = TwipsPerPixel;
constexpr QRgb White = 0xFFFFFFFF;

using Path = QList<QPoint>;

// A stroke in canvas pixels: a press, the moves, and the release at the last point.
Path curve(QPoint from, QPoint to) {
    Path path;
    const int steps = 12;
    for (int i = 0; i <= steps; ++i) {
        const QPoint straight = from + (to - from) * i / steps;
        path << straight + QPoint(0, (i * (steps - i)) / 2);
    }
    return path;
}

bool allWhite(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != White) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

class TestPointing : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fingerDrawsAsTheLeftButton_data();
    void fingerDrawsAsTheLeftButton();
    void secondFingerTakesNoPartInTheGesture_data();
    void secondFingerTakesNoPartInTheGesture();
    void cancelledTouchEndsWhereTheFingerWas_data();
    void cancelledTouchEndsWhereTheFingerWas();
    void penDrawsAsTheLeftButton_data();
    void penDrawsAsTheLeftButton();
    void penHoverDrawsNothing();
    void controlsWorkByTouchAndPen_data();
    void controlsWorkByTouchAndPen();

private:
    enum class Device { Mouse, Finger, Pen };

    [[nodiscard]] QWindow* window() const { return m_window->windowHandle(); }
    [[nodiscard]] QPoint inWindow(QWidget* widget, QPoint local) const {
        return widget->mapTo(m_window.get(), local);
    }
    void selectTool(const char* option);
    // The data row's stroke, once with the left button and once with the device: the same
    // drawing state on the way and the same pixels at the end.
    void drawsAsTheLeftButton(Device by);

    // One pointing device down at the first point of a path, through the rest, and up at the end,
    // all in the given widget's coordinates.
    void stroke(Device device, QWidget* widget, const Path& path);
    void down(Device device, QPoint at);
    void moveTo(Device device, QPoint at);
    void up(Device device, QPoint at);
    // What a tablet reports: the pen tip's state and where it is, in the window.
    void penReport(QPoint at, Qt::MouseButtons buttons);

    QPointingDevice* m_touchScreen = nullptr;
    QPointingDevice* m_stylus = nullptr;
    std::unique_ptr<FrmKorvel> m_window;
};

void TestPointing::initTestCase() {
    QVERIFY(QCoreApplication::testAttribute(Qt::AA_SynthesizeMouseForUnhandledTouchEvents));
    QVERIFY(QCoreApplication::testAttribute(Qt::AA_SynthesizeMouseForUnhandledTabletEvents));
    m_touchScreen = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
    m_touchScreen->setParent(this);
    m_stylus = new QPointingDevice(
        QStringLiteral("Korvel test pen"), 7001, QInputDevice::DeviceType::Stylus,
        QPointingDevice::PointerType::Pen,
        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure |
            QInputDevice::Capability::Hover,
        1, 2, QString(), QPointingDeviceUniqueId::fromNumericId(7001), this);
    QWindowSystemInterface::registerInputDevice(m_stylus);
}

void TestPointing::init() {
    m_window = std::make_unique<FrmKorvel>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_window->activateWindow();
    QVERIFY(korvel::waitUntilActive(m_window.get()));

    // The X11 platform (with XInput 2), Wayland, Windows and macOS leave it to Qt to make mouse
    // events of a pen that no widget takes; the offscreen platform says nothing of pens and so is
    // taken to make its own. Here it is set as on the platforms that have pens.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        QWindowSystemInterfacePrivate::TabletEvent::setPlatformSynthesizesMouse(false);
    }
    QVERIFY2(!QWindowSystemInterfacePrivate::TabletEvent::platformSynthesizesMouse,
             "the platform makes its own mouse events of a pen");
}

void TestPointing::cleanup() {
    m_window.reset();
}

void TestPointing::selectTool(const char* option) {
    auto* button = m_window->findChild<QRadioButton*>(QString::fromLatin1(option));
    QVERIFY(button != nullptr);
    button->setChecked(true);
}

void TestPointing::penReport(QPoint at, Qt::MouseButtons buttons) {
    const qreal ratio = window()->devicePixelRatio();
    const QPointF local = QPointF(at) * ratio;
    const QPointF global = QPointF(window()->mapToGlobal(at)) * ratio;
    const qreal pressure = buttons == Qt::NoButton ? 0.0 : 0.6;
    QVERIFY(QWindowSystemInterface::handleTabletEvent(window(), m_stylus, local, global, buttons,
                                                      pressure, 0, 0, 0.0, 0.0, 0));
    QWindowSystemInterface::flushWindowSystemEvents();
}

void TestPointing::down(Device device, QPoint at) {
    switch (device) {
    case Device::Mouse:
        QTest::mousePress(window(), Qt::LeftButton, {}, at);
        break;
    case Device::Finger:
        QTest::touchEvent(window(), m_touchScreen).press(0, at);
        break;
    case Device::Pen:
        QVERIFY(
            QWindowSystemInterface::handleTabletEnterLeaveProximityEvent(window(), m_stylus, true));
        penReport(at, Qt::NoButton);
        penReport(at, Qt::LeftButton);
        break;
    }
}

void TestPointing::moveTo(Device device, QPoint at) {
    switch (device) {
    case Device::Mouse:
        QTest::mouseMove(window(), at);
        break;
    case Device::Finger:
        QTest::touchEvent(window(), m_touchScreen).move(0, at);
        break;
    case Device::Pen:
        penReport(at, Qt::LeftButton);
        break;
    }
}

void TestPointing::up(Device device, QPoint at) {
    switch (device) {
    case Device::Mouse:
        QTest::mouseRelease(window(), Qt::LeftButton, {}, at);
        break;
    case Device::Finger:
        QTest::touchEvent(window(), m_touchScreen).release(0, at);
        break;
    case Device::Pen:
        penReport(at, Qt::NoButton);
        QVERIFY(QWindowSystemInterface::handleTabletEnterLeaveProximityEvent(window(), m_stylus,
                                                                             false));
        QWindowSystemInterface::flushWindowSystemEvents();
        break;
    }
}

void TestPointing::stroke(Device device, QWidget* widget, const Path& path) {
    down(device, inWindow(widget, path.first()));
    for (qsizetype i = 1; i < path.size(); ++i) {
        moveTo(device, inWindow(widget, path.at(i)));
    }
    up(device, inWindow(widget, path.last()));
}

// A finger down, along the canvas and up draws as the left button does.
void TestPointing::fingerDrawsAsTheLeftButton_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<Path>("path");

    const Path inside = curve({100, 100}, {340, 260});
    for (const char* option : {"optPen", "optLine", "optCircle", "optRectangle"}) {
        QTest::addRow("%s", option) << QString::fromLatin1(option) << inside;
    }
    QTest::newRow("optPen tap") << "optPen" << Path{{250, 180}};
    // Over the panel the canvas keeps the pointer, and the stroke goes on beneath it.
    QTest::newRow("optPen over a panel") << "optPen" << curve({400, 300}, {440, 470});
    QTest::newRow("optLine over a panel") << "optLine" << curve({400, 300}, {440, 470});
}

void TestPointing::drawsAsTheLeftButton(Device by) {
    QFETCH(QString, option);
    QFETCH(Path, path);
    selectTool(qPrintable(option));
    Canvas* canvas = m_window->canvas();
    const DrawingState& state = m_window->drawingState();
    const bool drawsOnRelease = option != QLatin1String("optPen");

    std::array<QImage, 2> drawn;
    for (const Device device : {Device::Mouse, by}) {
        QVERIFY(canvas->clear().ok());
        // A click and a tap at one place in quick succession would make a double click.
        QTest::mouseMove(window(), QPoint(1, 1));
        const QImage blank = canvas->image();
        down(device, inWindow(canvas, path.first()));
        QCOMPARE(state.buttonDown, 1);
        QCOMPARE(state.pressX, static_cast<float>(path.first().x()) * T);
        QCOMPARE(state.pressY, static_cast<float>(path.first().y()) * T);
        for (qsizetype i = 1; i < path.size(); ++i) {
            moveTo(device, inWindow(canvas, path.at(i)));
            QCOMPARE(state.buttonDown, 1);
        }
        if (drawsOnRelease) {
            QVERIFY2(canvas->image() == blank, "drew before the release");
        }
        up(device, inWindow(canvas, path.last()));
        QCOMPARE(state.buttonDown, 0);
        QCOMPARE(state.pressX, static_cast<float>(path.first().x()) * T);
        QCOMPARE(state.pressY, static_cast<float>(path.first().y()) * T);
        QCOMPARE(state.releaseX, static_cast<float>(path.last().x()) * T);
        QCOMPARE(state.releaseY, static_cast<float>(path.last().y()) * T);
        QVERIFY2(!allWhite(canvas->image()), "drew nothing");
        drawn.at(device == Device::Mouse ? 0 : 1) = canvas->image();
    }
    QCOMPARE(drawn[1], drawn[0]);
}

void TestPointing::fingerDrawsAsTheLeftButton() {
    drawsAsTheLeftButton(Device::Finger);
}

// A second finger that lands during a stroke neither starts one of its own nor ends the first;
// the stroke is the first finger's alone, to its lifting, whichever finger lifts first.
void TestPointing::secondFingerTakesNoPartInTheGesture_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("firstLiftsFirst");
    for (const char* option : {"optPen", "optLine", "optRectangle"}) {
        QTest::addRow("%s, first finger lifts first", option)
            << QString::fromLatin1(option) << true;
        QTest::addRow("%s, second finger lifts first", option)
            << QString::fromLatin1(option) << false;
    }
}

void TestPointing::secondFingerTakesNoPartInTheGesture() {
    QFETCH(QString, option);
    QFETCH(bool, firstLiftsFirst);
    selectTool(qPrintable(option));
    Canvas* canvas = m_window->canvas();
    const DrawingState& state = m_window->drawingState();
    const auto at = [&](QPoint local) { return inWindow(canvas, local); };

    // The first finger's stroke, as the left button draws it.
    const Path first = curve({80, 80}, {300, 120});
    stroke(Device::Mouse, canvas, first);
    const QImage expected = canvas->image();
    QVERIFY(canvas->clear().ok());

    // A touch screen reports every finger down in each event, those that did not move as
    // stationary.
    auto touch = QTest::touchEvent(window(), m_touchScreen, false);
    touch.press(0, at(first.at(0))).commit();
    for (qsizetype i = 1; i <= 4; ++i) {
        touch.move(0, at(first.at(i))).commit();
    }
    const QPoint second{250, 330};
    touch.stationary(0).press(1, at(second)).commit();
    QCOMPARE(state.buttonDown, 1);
    QCOMPARE(state.pressX, static_cast<float>(first.first().x()) * T);
    QCOMPARE(state.pressY, static_cast<float>(first.first().y()) * T);
    QCOMPARE(canvas->image().pixel(second), White);
    for (int i = 1; i <= 6; ++i) {
        touch.stationary(0).move(1, at(second + QPoint(10 * i, -5 * i))).commit();
        QCOMPARE(state.buttonDown, 1);
    }
    QCOMPARE(canvas->image().pixel(second + QPoint(30, -15)), White);
    for (qsizetype i = 5; i <= 8; ++i) {
        touch.move(0, at(first.at(i))).stationary(1).commit();
    }

    const QPoint secondAt = second + QPoint(60, -30);
    if (!firstLiftsFirst) {
        touch.stationary(0).release(1, at(secondAt)).commit();
        QCOMPARE(state.buttonDown, 1);
    }
    for (qsizetype i = 9; i < first.size(); ++i) {
        touch.move(0, at(first.at(i)));
        if (firstLiftsFirst) {
            touch.stationary(1);
        }
        touch.commit();
    }
    touch.release(0, at(first.last()));
    if (firstLiftsFirst) {
        touch.stationary(1);
    }
    touch.commit();
    QCOMPARE(state.buttonDown, 0);
    QCOMPARE(state.releaseX, static_cast<float>(first.last().x()) * T);
    QCOMPARE(state.releaseY, static_cast<float>(first.last().y()) * T);

    if (firstLiftsFirst) {
        // What the second finger does after the stroke ended takes no part in it.
        for (int i = 1; i <= 4; ++i) {
            touch.move(1, at(secondAt + QPoint(0, 10 * i))).commit();
        }
        touch.release(1, at(secondAt + QPoint(0, 40))).commit();
        QCOMPARE(state.buttonDown, 0);
        QCOMPARE(state.pressX, static_cast<float>(first.first().x()) * T);
        QCOMPARE(state.pressY, static_cast<float>(first.first().y()) * T);
        QCOMPARE(state.releaseX, static_cast<float>(first.last().x()) * T);
        QCOMPARE(state.releaseY, static_cast<float>(first.last().y()) * T);
    }
    QCOMPARE(canvas->image(), expected);
}

// The window system may take a touch back (a gesture of its own began): the stroke ends where the
// finger last was, as if lifted there, and the next touch starts a stroke of its own.
void TestPointing::cancelledTouchEndsWhereTheFingerWas_data() {
    QTest::addColumn<QString>("option");
    for (const char* option : {"optPen", "optLine", "optCircle"}) {
        QTest::addRow("%s", option) << QString::fromLatin1(option);
    }
}

void TestPointing::cancelledTouchEndsWhereTheFingerWas() {
    QFETCH(QString, option);
    selectTool(qPrintable(option));
    Canvas* canvas = m_window->canvas();
    const DrawingState& state = m_window->drawingState();
    const Path path = curve({120, 90}, {330, 200});
    stroke(Device::Mouse, canvas, path);
    const QImage expected = canvas->image();
    QVERIFY(canvas->clear().ok());

    down(Device::Finger, inWindow(canvas, path.first()));
    for (qsizetype i = 1; i < path.size(); ++i) {
        moveTo(Device::Finger, inWindow(canvas, path.at(i)));
    }
    QCOMPARE(state.buttonDown, 1);
    QVERIFY(QWindowSystemInterface::handleTouchCancelEvent(window(), m_touchScreen));
    QWindowSystemInterface::flushWindowSystemEvents();
    QCOMPARE(state.buttonDown, 0);
    QCOMPARE(state.releaseX, static_cast<float>(path.last().x()) * T);
    QCOMPARE(state.releaseY, static_cast<float>(path.last().y()) * T);
    QCOMPARE(canvas->image(), expected);

    const Path next = curve({150, 300}, {260, 330});
    stroke(Device::Finger, canvas, next);
    QCOMPARE(state.buttonDown, 0);
    QCOMPARE(state.pressX, static_cast<float>(next.first().x()) * T);
    QCOMPARE(state.releaseX, static_cast<float>(next.last().x()) * T);
}

// The pen tip down, along the canvas and up draws as the left button does.
void TestPointing::penDrawsAsTheLeftButton_data() {
    fingerDrawsAsTheLeftButton_data();
}

void TestPointing::penDrawsAsTheLeftButton() {
    drawsAsTheLeftButton(Device::Pen);
}

// A pen held above the canvas moves the pointer and draws nothing, with every tool.
void TestPointing::penHoverDrawsNothing() {
    Canvas* canvas = m_window->canvas();
    const DrawingState& state = m_window->drawingState();
    for (const char* option : {"optPen", "optLine", "optErase"}) {
        selectTool(option);
        QVERIFY(
            QWindowSystemInterface::handleTabletEnterLeaveProximityEvent(window(), m_stylus, true));
        for (const QPoint& point : curve({120, 200}, {360, 240})) {
            penReport(inWindow(canvas, point), Qt::NoButton);
            QCOMPARE(state.buttonDown, 0);
        }
        QVERIFY(QWindowSystemInterface::handleTabletEnterLeaveProximityEvent(window(), m_stylus,
                                                                             false));
        QWindowSystemInterface::flushWindowSystemEvents();
    }
    QVERIFY(allWhite(canvas->image()));
}

// A tap of a finger or of the pen works a control as a click does.
void TestPointing::controlsWorkByTouchAndPen_data() {
    QTest::addColumn<int>("device");
    QTest::newRow("finger") << int(Device::Finger);
    QTest::newRow("pen") << int(Device::Pen);
}

void TestPointing::controlsWorkByTouchAndPen() {
    QFETCH(int, device);
    const auto by = static_cast<Device>(device);
    const DrawingState& state = m_window->drawingState();
    const auto tap = [&](QWidget* widget, QPoint local) {
        down(by, inWindow(widget, local));
        up(by, inWindow(widget, local));
    };

    auto* red = m_window->findChild<QWidget*>(QStringLiteral("Command5"));
    QVERIFY(red != nullptr);
    tap(red, red->rect().center());
    QCOMPARE(state.colourIndex, 12);
    QCOMPARE(m_window->findChild<Swatch*>(QStringLiteral("shpColourOne"))->fill(),
             QColor(0xFF0000));

    auto* line = m_window->findChild<QRadioButton*>(QStringLiteral("optLine"));
    QVERIFY(line != nullptr);
    tap(line, {6, 6});
    QCOMPARE(state.tool, ToolLine);
    QVERIFY(line->isChecked());

    auto* slider = m_window->findChild<QScrollBar*>(QStringLiteral("HScroll1"));
    QVERIFY(slider != nullptr);
    QCOMPARE(slider->value(), 1);
    const QRect arrow = scrollBarPart(slider, QStyle::SC_ScrollBarAddLine);
    QVERIFY2(!arrow.isEmpty(), "no right arrow");
    tap(slider, arrow.center());
    QCOMPARE(slider->value(), 3);
    QCOMPARE(state.penWidth, 3);

    // Nothing of it reached the canvas.
    QCOMPARE(state.buttonDown, 0);
    QVERIFY(allWhite(m_window->canvas()->image()));
}

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    korvel::setUpApplication();
    TestPointing test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pointing.moc"
