// Real input natively on Wayland, through the run's own compositor (run-under-wayland): the
// pointer is a virtual one that korvel-pointer adds to the compositor's seat, keys come from
// wtype and screenshots from grim. A Wayland client does not know where its window is; the
// compositor tells through its IPC (swaymsg).
#include "HeldStroke.h"
#include "ScrollBarParts.h"
#include "TestMain.h"
#include "WaylandTesting.h"
#include "ZigZag.h"
#include "controls/Swatch.h"
#include "drawing/Palette.h"
#include "mainwindow/Application.h"
#include "mainwindow/FrmKorvel.h"
#include "mainwindow/Layout.h"
#include "runtime/Canvas.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QWindow>
#include <functional>

using namespace korvel;

namespace {

constexpr float T = TwipsPerPixel;
constexpr QRgb Black = 0xFF000000U;
constexpr QRgb White = 0xFFFFFFFFU;

QRgb opaque(Colour colour) {
    return 0xFF000000U | colour;
}

// The output scale run-under-wayland was asked for.
int outputScale() {
    return qEnvironmentVariableIsSet("KORVEL_WAYLAND_SCALE")
               ? qEnvironmentVariableIntValue("KORVEL_WAYLAND_SCALE")
               : 1;
}

// How many device pixels of the column x, from top to bottom, have the colour.
int countInColumn(const QImage& image, int x, int top, int bottom, QRgb colour) {
    int count = 0;
    for (int y = top; y <= bottom; ++y) {
        count += image.pixel(x, y) == colour ? 1 : 0;
    }
    return count;
}

} // namespace

class TestWaylandInput : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void windowFloatsAtItsSizeWithTheProgramsAppId();
    void penDragDraws();
    void dragLeavingTheWindowKeepsDrawingAndEndsOutside();
    void shapesDrawOnRelease_data();
    void shapesDrawOnRelease();
    void colourButtonsByPointer();
    void optionsAndSliderByPointer();
    void resizingKeepsTheDrawing();
    void crispAtTheOutputScale();
    void shortcutClearsTheCanvas();
    void clearDuringAHeldStrokeGoesOnFromThePointer_data();
    void clearDuringAHeldStrokeGoesOnFromThePointer();
    void fastZigZagKeepsEveryVertex_data();
    void fastZigZagKeepsEveryVertex();

private:
    template <class W> W* child(const char* name) const {
        auto* found = m_window->findChild<W*>(QString::fromLatin1(name));
        if (found == nullptr) {
            qFatal("no control named %s", name);
        }
        return found;
    }
    // Where a point of a widget lies on the output, in logical pixels.
    [[nodiscard]] QPoint onOutput(const QWidget* widget, QPoint local) const {
        return m_origin + widget->mapTo(m_window.get(), local);
    }
    [[nodiscard]] bool locateWindow();
    [[nodiscard]] bool reach(const QWidget* widget, QPoint local);
    [[nodiscard]] bool click(const QWidget* widget, QPoint local);
    [[nodiscard]] bool drag(QPoint from, QPoint to, int steps, const char* button = "left");
    // Types Ctrl+X through the compositor until the window has seen it, then waits for cleared.
    void typeClearDocument(const std::function<bool()>& cleared);

    VirtualPointer m_pointer;
    MoveRecorder m_moves;
    std::unique_ptr<FrmKorvel> m_window;
    QPoint m_origin;
};

void TestWaylandInput::initTestCase() {
    // Only ever run on the compositor of its own: there it must work, never skip.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
    QVERIFY2(qEnvironmentVariableIsSet("SWAYSOCK"),
             "no compositor IPC in SWAYSOCK: run under run-under-wayland");
    QVERIFY(m_pointer.start());
    QCoreApplication::instance()->installEventFilter(&m_moves);
}

void TestWaylandInput::init() {
    m_window = std::make_unique<FrmKorvel>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // The compositor focuses a new window; the activation arrives a moment after the exposure.
    // (isActiveWindow asks the platform, which knows before the application does.)
    QTRY_COMPARE(QApplication::activeWindow(), m_window.get());
    QVERIFY(locateWindow());
    QVERIFY(reach(m_window->canvas(), {10, 10}));
}

void TestWaylandInput::cleanup() {
    m_window.reset();
}

bool TestWaylandInput::locateWindow() {
    const QJsonObject node = shownAtItsSize(m_window.get());
    if (node.isEmpty()) {
        return false;
    }
    m_origin = rectOf(node).topLeft();
    return true;
}

bool TestWaylandInput::reach(const QWidget* widget, QPoint local) {
    return reachOnOutput(m_pointer, m_moves, widget, local, m_origin);
}

bool TestWaylandInput::click(const QWidget* widget, QPoint local) {
    return reach(widget, local) && m_pointer.send({"click", "left"});
}

// A gesture over the canvas, in canvas pixels: a press, the moves in steps, the release.
bool TestWaylandInput::drag(QPoint from, QPoint to, int steps, const char* button) {
    Canvas* canvas = m_window->canvas();
    if (!reach(canvas, from)) {
        return false;
    }
    QStringList commands{"down", button};
    const QPoint span = to - from;
    for (int i = 1; i <= steps; ++i) {
        commands << moveTo(
            onOutput(canvas, from + QPoint(span.x() * i / steps, span.y() * i / steps)));
    }
    commands << "up" << button;
    return m_pointer.send(commands);
}

void TestWaylandInput::windowFloatsAtItsSizeWithTheProgramsAppId() {
    const QJsonObject node = compositorWindow(m_window.get());
    QCOMPARE(node.value(QStringLiteral("app_id")).toString(), QStringLiteral("korvel"));
    QCOMPARE(node.value(QStringLiteral("type")).toString(), QStringLiteral("floating_con"));
    QCOMPARE(node.value(QStringLiteral("focused")).toBool(), true);
    // As laid out, not tiled: the canvas is the laid-out size below the menu bar.
    QCOMPARE(m_window->canvas()->size(), QSize(533, 513));
    QCOMPARE(rectOf(node).size(), m_window->size());
    QCOMPARE(m_window->size(), QSize(533, 513 + m_window->menuBar()->height()));
    // And the pointer lands where the compositor says the window is.
    QVERIFY(reach(m_window->canvas(), {200, 150}));
    QCOMPARE(m_moves.position,
             QPointF(m_window->canvas()->mapTo(m_window.get(), QPoint(200, 150))));
}

void TestWaylandInput::penDragDraws() {
    Canvas* canvas = m_window->canvas();
    QVERIFY(drag({100, 100}, {300, 200}, 200));
    QTRY_COMPARE(m_window->drawingState().releaseX, 300 * T);
    QCOMPARE(m_window->drawingState().releaseY, 200 * T);
    QCOMPARE(m_window->drawingState().buttonDown, 0);
    QCOMPARE(m_window->drawingState().pressX, 100 * T);
    QCOMPARE(m_window->drawingState().pressY, 100 * T);
    // One unbroken black stroke from the press to the release.
    const int scale = outputScale();
    for (int x = 100; x <= 300; ++x) {
        const int y = 100 + (x - 100) / 2;
        QVERIFY2(canvas->image().pixel(x * scale, y * scale) == Black,
                 qPrintable(QStringLiteral("gap at %1,%2").arg(x).arg(y)));
    }
    QCOMPARE(canvas->image().pixel(200 * scale, 300 * scale), White);
}

void TestWaylandInput::dragLeavingTheWindowKeepsDrawingAndEndsOutside() {
    Canvas* canvas = m_window->canvas();
    // Out over the window's right edge and down past its bottom, released there.
    const QPoint outside{canvas->width() + 150, canvas->height() + 120};
    QVERIFY(reach(canvas, {400, 300}));
    QStringList commands{"down", "left"};
    for (int x = 401; x <= outside.x(); ++x) {
        commands << moveTo(onOutput(canvas, {x, 300}));
    }
    commands << moveTo(onOutput(canvas, outside)) << "up"
             << "left";
    QVERIFY(m_pointer.send(commands));
    QTRY_COMPARE(m_window->drawingState().releaseX, static_cast<float>(outside.x()) * T);
    QCOMPARE(m_window->drawingState().buttonDown, 0);
    QCOMPARE(m_window->drawingState().pressX, 400 * T);
    QCOMPARE(m_window->drawingState().releaseY, static_cast<float>(outside.y()) * T);
    QVERIFY(!canvas->rect().contains(outside));
    // The stroke runs on to the canvas's edge.
    const int scale = outputScale();
    for (int x = 400; x < canvas->width(); ++x) {
        QVERIFY2(canvas->image().pixel(x * scale, 300 * scale) == Black,
                 qPrintable(QStringLiteral("gap at %1,300").arg(x)));
    }

    // The gesture is over: a press out there reaches nothing, and coming back draws nothing.
    const QImage before = canvas->image();
    QVERIFY(m_pointer.send({"click", "left"}));
    QVERIFY(reach(canvas, {200, 400}));
    QVERIFY(reach(canvas, {150, 420}));
    QCOMPARE(m_window->drawingState().buttonDown, 0);
    QCOMPARE(m_window->drawingState().pressX, 400 * T);
    QCOMPARE(canvas->image(), before);
}

void TestWaylandInput::shapesDrawOnRelease_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QList<QPoint>>("outline");
    QTest::addColumn<QPoint>("inside");
    QTest::newRow("Line") << "optLine" << QPoint(100, 100) << QPoint(300, 200)
                          << QList<QPoint>{{100, 100}, {200, 150}, {300, 200}} << QPoint(200, 120);
    QTest::newRow("Rectangle") << "optRectangle" << QPoint(100, 100) << QPoint(300, 200)
                               << QList<QPoint>{{100, 100}, {200, 100}, {300, 150},
                                                {200, 200}, {100, 150}, {300, 200}}
                               << QPoint(200, 150);
    // The press and the release span the circle's diameter.
    QTest::newRow("Circle") << "optCircle" << QPoint(100, 150) << QPoint(300, 150)
                            << QList<QPoint>{{100, 150}, {300, 150}, {200, 50}, {200, 250}}
                            << QPoint(200, 150);
}

void TestWaylandInput::shapesDrawOnRelease() {
    QFETCH(QString, option);
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(QList<QPoint>, outline);
    QFETCH(QPoint, inside);
    Canvas* canvas = m_window->canvas();
    auto* choice = child<QRadioButton>(option.toLatin1().constData());
    QVERIFY(click(choice, {6, choice->height() / 2}));
    QTRY_VERIFY(choice->isChecked());

    // Pressed and moved: nothing drawn yet.
    const QImage blank = canvas->image();
    QVERIFY(reach(canvas, from));
    QStringList commands{"down", "left"};
    for (int i = 1; i <= 20; ++i) {
        commands << moveTo(onOutput(canvas, from + (to - from) * i / 20));
    }
    QVERIFY(m_pointer.send(commands));
    QTRY_COMPARE(m_moves.position, QPointF(canvas->mapTo(m_window.get(), to)));
    QCOMPARE(m_window->drawingState().buttonDown, 1);
    QCOMPARE(canvas->image(), blank);

    QVERIFY(m_pointer.send({"up", "left"}));
    QTRY_COMPARE(m_window->drawingState().buttonDown, 0);
    QCOMPARE(m_window->drawingState().releaseX, static_cast<float>(to.x()) * T);
    const int scale = outputScale();
    for (const QPoint& point : outline) {
        QVERIFY2(canvas->image().pixel(point * scale) == Black,
                 qPrintable(QStringLiteral("no outline at %1,%2").arg(point.x()).arg(point.y())));
    }
    QCOMPARE(canvas->image().pixel(inside * scale), White);
}

void TestWaylandInput::colourButtonsByPointer() {
    auto* swatch = child<Swatch>("shpColourOne");
    // Each a colour of its own; black last, back to the start.
    for (auto it = layout::ColourButtons.rbegin(); it != layout::ColourButtons.rend(); ++it) {
        auto* button = child<QWidget>(it->name);
        QVERIFY(click(button, {button->width() / 2, button->height() / 2}));
        QTRY_COMPARE(m_window->drawingState().colourIndex, it->paletteIndex);
        QCOMPARE(swatch->fill().rgb(), opaque(PaletteColour(it->paletteIndex)));
    }
    // Red draws red.
    QVERIFY(click(child<QWidget>("Command5"), {8, 8}));
    QTRY_COMPARE(m_window->drawingState().colourIndex, std::int16_t{12});
    QVERIFY(drag({50, 50}, {250, 50}, 20));
    QTRY_COMPARE(m_window->drawingState().releaseX, 250 * T);
    const int scale = outputScale();
    QCOMPARE(m_window->canvas()->image().pixel(150 * scale, 50 * scale), opaque(0xFF0000));
}

void TestWaylandInput::optionsAndSliderByPointer() {
    // Every option from the second on, then the Pen's again: each click changes the tool.
    for (std::size_t i = 1; i <= layout::Options.size(); ++i) {
        const layout::OptionLayout& entry = layout::Options.at(i % layout::Options.size());
        auto* option = child<QRadioButton>(entry.control.name);
        QVERIFY(click(option, {6, option->height() / 2}));
        QTRY_COMPARE(m_window->drawingState().tool, std::int16_t{entry.tool()});
        QVERIFY(option->isChecked());
    }

    // Two clicks on the slider's right arrow: 1, 3, 5.
    auto* slider = child<QScrollBar>("HScroll1");
    const QPoint arrow = scrollBarPart(slider, QStyle::SC_ScrollBarAddLine).center();
    QVERIFY(click(slider, arrow));
    QTRY_COMPARE(m_window->drawingState().penWidth, std::int16_t{3});
    QVERIFY(click(slider, arrow));
    QTRY_COMPARE(m_window->drawingState().penWidth, std::int16_t{5});
    QCOMPARE(slider->value(), 5);
    // A click on the track left of the thumb lowers it a page, to the lowest.
    const QPoint track = scrollBarPart(slider, QStyle::SC_ScrollBarSubPage).center();
    QVERIFY(click(slider, track));
    QTRY_COMPARE(m_window->drawingState().penWidth, std::int16_t{1});
    QVERIFY(click(slider, arrow));
    QVERIFY(click(slider, arrow));
    QTRY_COMPARE(m_window->drawingState().penWidth, std::int16_t{5});

    // The Pen's next move takes the width: a stroke 5 pixels wide. The Eraser takes it too.
    QVERIFY(reach(m_window->canvas(), {300, 300}));
    QTRY_COMPARE(m_window->canvas()->penWidth(), 5);
    QVERIFY(drag({100, 200}, {300, 200}, 40));
    QTRY_COMPARE(m_window->drawingState().releaseX, 300 * T);
    const int scale = outputScale();
    const QImage& image = m_window->canvas()->image();
    QCOMPARE(countInColumn(image, 200 * scale, 180 * scale, 220 * scale, Black), 5 * scale);
    auto* eraser = child<QRadioButton>("optErase");
    QVERIFY(click(eraser, {6, eraser->height() / 2}));
    QTRY_COMPARE(m_window->drawingState().tool, ToolEraser);
    QVERIFY(drag({150, 200}, {250, 200}, 20));
    QTRY_COMPARE(m_window->drawingState().releaseX, 250 * T);
    QCOMPARE(
        countInColumn(m_window->canvas()->image(), 200 * scale, 180 * scale, 220 * scale, Black),
        0);
    QCOMPARE(
        countInColumn(m_window->canvas()->image(), 120 * scale, 180 * scale, 220 * scale, Black),
        5 * scale);
}

void TestWaylandInput::resizingKeepsTheDrawing() {
    Canvas* canvas = m_window->canvas();
    const int scale = outputScale();
    QVERIFY(drag({20, 20}, {520, 400}, 100));
    QTRY_COMPARE(m_window->drawingState().releaseX, 520 * T);
    const QImage drawing = canvas->image().copy(0, 0, 533 * scale, 513 * scale);

    const int menu = m_window->menuBar()->height();
    m_window->resize(800, 700 + menu);
    QTRY_COMPARE(canvas->size(), QSize(800, 700));
    QVERIFY(locateWindow());
    // The new part draws, by the pointer.
    QVERIFY(drag({600, 600}, {780, 690}, 40));
    QTRY_COMPARE(m_window->drawingState().releaseX, 780 * T);
    QCOMPARE(canvas->image().pixel(690 * scale, 645 * scale), Black);

    m_window->resize(200, 150 + menu);
    QTRY_COMPARE(canvas->size(), QSize(200, 150));
    QVERIFY(locateWindow());
    m_window->resize(800, 700 + menu);
    QTRY_COMPARE(canvas->size(), QSize(800, 700));
    QVERIFY(locateWindow());
    QCOMPARE(canvas->image().copy(0, 0, 533 * scale, 513 * scale), drawing);
    QCOMPARE(canvas->image().pixel(690 * scale, 645 * scale), Black);
}

void TestWaylandInput::crispAtTheOutputScale() {
    const int scale = outputScale();
    Canvas* canvas = m_window->canvas();
    QCOMPARE(m_window->devicePixelRatio(), qreal(scale));
    QCOMPARE(canvas->image().devicePixelRatio(), qreal(scale));
    QCOMPARE(canvas->image().size(), QSize(533, 513) * scale);

    // A stroke 3 pixels wide is 3 device pixels wide for each pixel of scale.
    child<QScrollBar>("HScroll1")->setValue(3);
    QVERIFY(drag({100, 200}, {300, 200}, 20));
    QTRY_COMPARE(m_window->drawingState().releaseX, 300 * T);
    QCOMPARE(countInColumn(canvas->image(), 200 * scale, 190 * scale, 210 * scale, Black),
             3 * scale);

    // On the output too, with nothing blurred: the compositor shows the window's pixels as they
    // are. The pointer goes out of the way first.
    QVERIFY(m_pointer.send(moveTo(onOutput(canvas, {500, 20}))));
    const QPoint topLeft = onOutput(canvas, {150, 190});
    // The compositor shows the stroke once the window's buffer with it is committed; until then
    // the screenshot is taken again.
    const auto screenshot = [&] {
        QByteArray shot;
        if (!runTool(QStringLiteral("grim"),
                     {"-t", "ppm", "-g",
                      QStringLiteral("%1,%2 100x20").arg(topLeft.x()).arg(topLeft.y()), "-"},
                     &shot)) {
            return QImage{};
        }
        return QImage::fromData(shot, "PPM").convertToFormat(QImage::Format_RGB32);
    };
    const auto crisp = [&](const QImage& screen) {
        if (screen.size() != QSize(100, 20) * scale) {
            return false;
        }
        for (int x = 0; x < screen.width(); ++x) {
            if (countInColumn(screen, x, 0, screen.height() - 1, Black) != 3 * scale ||
                countInColumn(screen, x, 0, screen.height() - 1, White) !=
                    screen.height() - 3 * scale) {
                return false;
            }
        }
        return true;
    };
    QImage screen = screenshot();
    for (int attempt = 0; attempt < 50 && !crisp(screen); ++attempt) {
        QTest::qWait(50);
        screen = screenshot();
    }
    QCOMPARE(screen.size(), QSize(100, 20) * scale);
    for (int x = 0; x < screen.width(); ++x) {
        QCOMPARE(countInColumn(screen, x, 0, screen.height() - 1, Black), 3 * scale);
        QCOMPARE(countInColumn(screen, x, 0, screen.height() - 1, White),
                 screen.height() - 3 * scale);
    }
}

void TestWaylandInput::typeClearDocument(const std::function<bool()>& cleared) {
    // wtype's keyboard is new to the seat each time; the window binds it while wtype waits. On
    // a slow machine the keys may still come before it has: then, and only then, the shortcut
    // is typed again. Ctrl+X that reached the window must clear it the first time.
    class ShortcutSeen : public QObject {
    public:
        bool seen = false;

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
                const auto* key = static_cast<QKeyEvent*>(event);
                seen = seen ||
                       (key->key() == Qt::Key_X && key->modifiers().testFlag(Qt::ControlModifier));
            }
            return QObject::eventFilter(watched, event);
        }
    } shortcut;
    qApp->installEventFilter(&shortcut);
    for (int attempt = 0; attempt < 3 && !shortcut.seen; ++attempt) {
        if (attempt > 0) {
            qInfo("Ctrl+X did not reach the window; typed again");
        }
        QVERIFY(
            runTool(QStringLiteral("wtype"), {"-s", "200", "-M", "ctrl", "-k", "x", "-m", "ctrl"}));
        static_cast<void>(QTest::qWaitFor([&] { return shortcut.seen && cleared(); }, 1000));
    }
    qApp->removeEventFilter(&shortcut);
    QVERIFY2(shortcut.seen, "Ctrl+X never reached the window");
    QVERIFY2(cleared(), "Ctrl+X reached the window and did not clear it");
}

void TestWaylandInput::shortcutClearsTheCanvas() {
    Canvas* canvas = m_window->canvas();
    QVERIFY(drag({50, 50}, {250, 150}, 40));
    QTRY_COMPARE(m_window->drawingState().releaseX, 250 * T);
    const int scale = outputScale();
    QCOMPARE(canvas->image().pixel(150 * scale, 100 * scale), Black);
    typeClearDocument([&] { return canvas->image().pixel(150 * scale, 100 * scale) == White; });
    if (QTest::currentTestFailed()) {
        return;
    }
    QImage blank = canvas->image().copy();
    blank.fill(White);
    QCOMPARE(canvas->image(), blank);
    // A stroke held across the clear would go on from the last position.
    QCOMPARE(canvas->currentPoint(), QPointF(250 * T, 150 * T));
}

void TestWaylandInput::clearDuringAHeldStrokeGoesOnFromThePointer_data() {
    QTest::addColumn<QString>("tool");
    QTest::newRow("Pen") << QStringLiteral("optPen");
    QTest::newRow("Eraser") << QStringLiteral("optErase");
}

void TestWaylandInput::clearDuringAHeldStrokeGoesOnFromThePointer() {
    QFETCH(QString, tool);
    Canvas* canvas = m_window->canvas();
    const int scale = outputScale();
    child<QAbstractButton>(qPrintable(tool))->setChecked(true);
    QVERIFY(markAwayFromTheStroke(*canvas));
    QCOMPARE(canvas->image().pixel(HeldStroke::AwayFrom * scale), 0xFFFF0000U);
    QVERIFY(reach(canvas, HeldStroke::Start));
    QVERIFY(
        m_pointer.send(QStringList{"down", "left"} << moveTo(onOutput(canvas, HeldStroke::Held))));
    QTRY_COMPARE(canvas->currentPoint(), QPointF(HeldStroke::Held) * T);
    typeClearDocument([&] { return canvas->image().pixel(HeldStroke::AwayFrom * scale) == White; });
    if (QTest::currentTestFailed()) {
        QVERIFY(m_pointer.send({"up", "left"}));
        return;
    }
    QCOMPARE(m_window->drawingState().buttonDown, 1);
    QCOMPARE(canvas->currentPoint(), QPointF(HeldStroke::Held) * T);
    const bool pen = tool == QLatin1String("optPen");
    const auto mark = markTheCornersPath(*canvas, pen ? 0x000000 : 0xFFFFFF, scale);
    QVERIFY(mark.has_value() && *mark != White);

    QVERIFY(m_pointer.send(moveTo(onOutput(canvas, HeldStroke::End)) << "up"
                                                                     << "left"));
    QTRY_COMPARE(m_window->drawingState().releaseX, HeldStroke::End.x() * T);
    const auto fault = strokeAfterTheClearFault(canvas->image(), *mark, pen ? Black : White, scale);
    QVERIFY2(!fault, qPrintable(fault.value_or(QString())));
}

void TestWaylandInput::fastZigZagKeepsEveryVertex_data() {
    QTest::addColumn<int>("gap");
    // A 1000 Hz mouse, and moves sent in one burst.
    QTest::newRow("1 ms apart") << 1;
    QTest::newRow("no gap") << 0;
}

void TestWaylandInput::fastZigZagKeepsEveryVertex() {
    QFETCH(int, gap);
    QVERIFY(!QCoreApplication::testAttribute(Qt::AA_CompressHighFrequencyEvents));
    Canvas* canvas = m_window->canvas();
    const QList<QPoint> vertices = zigZag();
    QVERIFY(reach(canvas, vertices.first()));
    QStringList commands{"down", "left"};
    for (const QPoint& vertex : vertices.mid(1)) {
        commands << moveTo(onOutput(canvas, vertex));
        if (gap > 0) {
            commands << "wait" << QString::number(gap);
        }
    }
    commands << "up"
             << "left";
    QVERIFY(m_pointer.send(commands));
    QTRY_COMPARE(m_window->drawingState().releaseX, static_cast<float>(vertices.last().x()) * T);
    const auto missed = vertexOffTheStroke(canvas->image(), vertices, Black, outputScale());
    QVERIFY2(!missed, qPrintable(missed.value_or(QString())));
}

// As the program is set up: the compositor knows the window by the program's app id.
KORVEL_TEST_MAIN(TestWaylandInput)

#include "tst_waylandinput.moc"
