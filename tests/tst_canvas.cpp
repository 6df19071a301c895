// The canvas, read back pixel by pixel.
#include "TestMain.h"
#include "runtime/Canvas.h"

#include <QPaintEvent>
#include <QSet>
#include <QTest>

using namespace korvel;

namespace {

// Canvas calls take twips while the image is read in pixels: 100 * T names pixel 100.
constexpr float T = TwipsPerPixel;
constexpr Colour Red = 0xFF0000;
constexpr Colour Blue = 0x0000FF;
constexpr QRgb White = 0xFFFFFFFF;

QRgb opaque(Colour colour) {
    // The colours here have no alpha byte, but an opaque image pixel reads back with alpha 0xFF:
    // Blue, 0x0000FF, becomes 0xFF0000FF.
    return 0xFF000000U | colour;
}

// The smallest rectangle holding every pixel of exactly this colour. It reads the lines as QRgb,
// so the image must have 32 bits a pixel.
QRect boundsOf(const QImage& image, Colour colour) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] == opaque(colour)) {
                // Uniting with a null rectangle gives the other one, so the first match starts the
                // bounds: matches at (3, 4) and (5, 4) give QRect(3, 4, 3, 1). With no match the
                // result stays equal to QRect().
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}

QSet<QRgb> coloursIn(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            colours.insert(line[x]);
        }
    }
    return colours;
}

bool is(const QImage& image, int x, int y, Colour colour) {
    // The point must lie inside the image; QImage::pixel() has no meaningful colour to give beyond
    // it.
    return image.pixel(x, y) == opaque(colour);
}

// Collects the rectangles the canvas asks to repaint.
class RepaintRecorder : public QObject {
public:
    // Recording starts here: paints delivered before construction are not counted, so let pending
    // ones run first.
    explicit RepaintRecorder(QWidget* widget) : m_widget(widget) {
        widget->installEventFilter(this);
    }
    QRegion painted;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (object == m_widget && event->type() == QEvent::Paint) {
            // Regions add up over several paint events, as one drawing call may be repainted in
            // more than one go. Returning false below lets the widget still paint itself.
            painted += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }

private:
    QWidget* m_widget;
};

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data supplies the rows for the slot
// it is named after, and init() and cleanup() run around every row, so no test depends on
// another's pen, picture or current point.
class TestCanvas : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void dots_data();
    void dots();
    void evenWidthsOffTheTopLeftEdge();
    void circleSpannedByAnOddDiameterIsSymmetric();
    void segmentsCoverBothEnds_data();
    void segmentsCoverBothEnds();
    void successiveSegmentsJoin();
    void boxOutlineIsCentred();
    void circleOutlineIsCentred_data();
    void circleOutlineIsCentred();
    void degenerateShapesShowOneDot_data();
    void degenerateShapesShowOneDot();
    void onlyPaletteColours();
    void currentPoint_data();
    void currentPoint();
    void clearShowsTheBackground();
    void farOffTheCanvas();
    void drawingSurvivesHideShowShrinkAndGrow();
    void repaintsOnlyWhatChanged();

private:
    std::unique_ptr<Canvas> m_canvas;
};

void TestCanvas::init() {
    m_canvas = std::make_unique<Canvas>();
    // The tests rely on this size: column 199 and row 149 are the last ones, and coordinates are
    // chosen to fit or to miss it.
    m_canvas->resize(200, 150);
}

void TestCanvas::cleanup() {
    m_canvas.reset();
}

void TestCanvas::dots_data() {
    QTest::addColumn<int>("width");
    // Odd and even widths are both needed, as an even dot cannot be centred on a pixel; widths
    // from 5 up are also checked for roundness.
    for (const int width : {1, 2, 3, 5, 8, 15, 30}) {
        QTest::addRow("width %d", width) << width;
    }
}

void TestCanvas::dots() {
    QFETCH(int, width);
    QVERIFY(m_canvas->setPenWidth(static_cast<std::int16_t>(width)).ok());
    QVERIFY(m_canvas->plotPoint(100 * T, 70 * T, Red).ok());
    const QImage& image = m_canvas->image();
    const QRect bounds = boundsOf(image, Red);
    QCOMPARE(bounds.width(), width);
    QCOMPARE(bounds.height(), width);
    // Only containment is asked for at every width, since an even dot reaches one pixel further
    // right and down than left and up: width 2 covers columns 100 and 101.
    QVERIFY(bounds.contains(100, 70));
    if (width == 1) {
        QCOMPARE(bounds, QRect(100, 70, 1, 1));
    }
    if (width >= 5) {
        // Round, not square: the corners of its box stay white.
        QVERIFY(!is(image, bounds.left(), bounds.top(), Red));
        QVERIFY(!is(image, bounds.right(), bounds.bottom(), Red));
        // The middle of the top row must be drawn, or a dot too small for its box would pass the
        // corner checks. For an even width center() rounds down to the left one of the two middle
        // columns.
        QVERIFY(is(image, bounds.center().x(), bounds.top(), Red));
    }
}

void TestCanvas::evenWidthsOffTheTopLeftEdge() {
    // Even widths sit on the named pixel's lower right corner on both sides of the origin.
    QVERIFY(m_canvas->setPenWidth(2).ok());
    QVERIFY(m_canvas->plotPoint(-1 * T, 50 * T, Red).ok());
    // The dot covers columns -1 and 0 and rows 50 and 51; only column 0 is on the canvas, which
    // leaves a strip one pixel wide and two high.
    QCOMPARE(boundsOf(m_canvas->image(), Red), QRect(0, 50, 1, 2));
    QVERIFY(m_canvas->setPenWidth(30).ok());
    QVERIFY(m_canvas->plotPoint(-5 * T, 100 * T, Blue).ok());
    // The dot's centre is the edge between columns -5 and -4, so 15 pixels to each side make
    // columns -19 to 10, of which 0 to 10 are visible: 11. Rounding negative coordinates
    // differently from positive ones would change that count.
    QCOMPARE(boundsOf(m_canvas->image(), Blue).width(), 11);
}

void TestCanvas::circleSpannedByAnOddDiameterIsSymmetric() {
    // Pressed at (10, 10), released at (17, 10): the centre lies on a pixel edge.
    QVERIFY(m_canvas->drawCircle(13.5F * T, 10 * T, 3.5F * T, Red).ok());
    const QImage& image = m_canvas->image();
    QVERIFY(is(image, 10, 10, Red));
    QVERIFY(is(image, 17, 10, Red));
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x <= 27; ++x) {
            // Mirroring about 13.5 maps column x to 27 - x, so 10 pairs with 17 and 0 with 27. The
            // area compared holds the whole circle, and a centre rounded to a whole pixel would
            // break the match.
            QCOMPARE(image.pixel(x, y), image.pixel(27 - x, y));
        }
    }
}

void TestCanvas::segmentsCoverBothEnds_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    for (const int width : {1, 4, 11}) {
        QTest::addRow("horizontal, width %d", width) << width << QPoint(20, 40) << QPoint(150, 40);
        // The vertical rows run upwards, from y 130 to y 20, so drawing towards smaller
        // coordinates is tried too.
        QTest::addRow("vertical, width %d", width) << width << QPoint(60, 130) << QPoint(60, 20);
        QTest::addRow("diagonal, width %d", width) << width << QPoint(30, 30) << QPoint(120, 110);
        QTest::addRow("steep, width %d", width) << width << QPoint(90, 10) << QPoint(100, 140);
    }
}

void TestCanvas::segmentsCoverBothEnds() {
    QFETCH(int, width);
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QVERIFY(m_canvas->setPenWidth(static_cast<std::int16_t>(width)).ok());
    QVERIFY(m_canvas->drawLine(from.x() * T, from.y() * T, to.x() * T, to.y() * T, Blue).ok());
    const QImage& image = m_canvas->image();
    QVERIFY(is(image, from.x(), from.y(), Blue));
    QVERIFY(is(image, to.x(), to.y(), Blue));
    // Both coordinate sums are even in each row of data, so the midpoint is a whole pixel lying
    // exactly on the segment: (30, 30) to (120, 110) gives (75, 70).
    const QPoint middle = (from + to) / 2;
    QVERIFY(is(image, middle.x(), middle.y(), Blue));
    // Round caps reach half the width beyond each end, and no further.
    const QRect expected = QRect(from, to).normalized();
    const QRect bounds = boundsOf(image, Blue);
    // Half the pen plus one pixel for rounding: 1 for width 1, 3 for width 4, 6 for width 11.
    const int reach = width / 2 + 1;
    // Width 1 is let through because a horizontal segment one pixel high, shrunk by 1 at top and
    // bottom, would have height -1.
    QVERIFY2(bounds.adjusted(reach, reach, -reach, -reach).intersects(expected) || width == 1,
             "segment drawn elsewhere");
    QVERIFY(bounds.left() >= expected.left() - reach && bounds.right() <= expected.right() + reach);
    QVERIFY(bounds.top() >= expected.top() - reach && bounds.bottom() <= expected.bottom() + reach);
    // Only for a horizontal segment is the height of the bounds the pen's thickness, so only there
    // can it be compared exactly.
    if (from.y() == to.y()) {
        QCOMPARE(bounds.height(), width);
    }
}

void TestCanvas::successiveSegmentsJoin() {
    // A sharp zigzag with a wide pen: the joints are round and filled, so nothing between two
    // segments stays white.
    QVERIFY(m_canvas->setPenWidth(9).ok());
    // Sets the current point from which the first lineTo() starts; each later segment starts where
    // the one before it ended.
    QVERIFY(m_canvas->plotPoint(20 * T, 100 * T, Red).ok());
    // The turn at (140, 20) is the sharpest: the pen arrives from the lower left and leaves almost
    // straight down, where an unfilled joint would show most.
    const std::array points = {QPoint(60, 20), QPoint(100, 100), QPoint(140, 20), QPoint(141, 120)};
    for (const QPoint& point : points) {
        QVERIFY(m_canvas->lineTo(point.x() * T, point.y() * T, Red).ok());
    }
    const QImage& image = m_canvas->image();
    for (const QPoint& joint : {QPoint(60, 20), QPoint(100, 100), QPoint(140, 20)}) {
        for (int dy = -3; dy <= 3; ++dy) {
            for (int dx = -3; dx <= 3; ++dx) {
                // Tests a disc of radius 3 around each joint. The pen's own radius is 4.5, so the
                // disc lies well inside the round joint and rounding at its rim does not matter.
                if (dx * dx + dy * dy <= 9) {
                    QVERIFY2(is(image, joint.x() + dx, joint.y() + dy, Red),
                             qPrintable(QStringLiteral("gap at %1,%2")
                                            .arg(joint.x() + dx)
                                            .arg(joint.y() + dy)));
                }
            }
        }
    }
    // The last point ends the path and joins nothing, so it is checked on its own.
    QVERIFY(is(image, 141, 120, Red));
}

void TestCanvas::boxOutlineIsCentred() {
    QVERIFY(m_canvas->setPenWidth(5).ok());
    // The corners are given lower right first, so the box must come out the same whichever corner
    // leads.
    QVERIFY(m_canvas->drawBox(150 * T, 110 * T, 40 * T, 30 * T, Red).ok());
    const QImage& image = m_canvas->image();
    // A pen of 5 reaches 2 pixels past each edge: 40 - 2 = 38 and 150 + 2 = 152 across, 30 - 2 =
    // 28 and 110 + 2 = 112 down.
    QCOMPARE(boundsOf(image, Red), QRect(QPoint(38, 28), QPoint(152, 112)));
    // Each edge is five pixels thick, centred on the geometric edge; the inside is untouched.
    for (int x = 38; x <= 42; ++x) {
        QVERIFY(is(image, x, 70, Red));
    }
    QVERIFY(!is(image, 37, 70, Red));
    QVERIFY(!is(image, 43, 70, Red));
    for (int y = 108; y <= 112; ++y) {
        QVERIFY(is(image, 95, y, Red));
    }
    // The copied area is columns 43 to 147 and rows 33 to 107, exactly what the four edges
    // enclose. A null rectangle means that no red pixel was found there.
    QCOMPARE(boundsOf(image.copy(43, 33, 105, 75), Red), QRect());
}

void TestCanvas::circleOutlineIsCentred_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("radius");
    QTest::newRow("thin") << 1 << 50;
    QTest::newRow("wide") << 7 << 40;
    QTest::newRow("small") << 1 << 3;
}

void TestCanvas::circleOutlineIsCentred() {
    QFETCH(int, width);
    QFETCH(int, radius);
    QVERIFY(m_canvas->setPenWidth(static_cast<std::int16_t>(width)).ok());
    QVERIFY(m_canvas->drawCircle(100 * T, 70 * T, static_cast<float>(radius) * T, Blue).ok());
    const QImage& image = m_canvas->image();
    // Integer division gives 0 for width 1 and 3 for width 7. The wide circle should thus start
    // near column 100 - 40 - 3 = 57, and the checks allow one pixel either way for rounding.
    const int half = width / 2;
    const QRect bounds = boundsOf(image, Blue);
    QVERIFY2(qAbs(bounds.left() - (100 - radius - half)) <= 1,
             qPrintable(QString::number(bounds.left())));
    QVERIFY(qAbs(bounds.right() - (100 + radius + half)) <= 1);
    QVERIFY(qAbs(bounds.top() - (70 - radius - half)) <= 1);
    QVERIFY(qAbs(bounds.bottom() - (70 + radius + half)) <= 1);
    for (const QPoint& onOutline : {QPoint(100 + radius, 70), QPoint(100 - radius, 70),
                                    QPoint(100, 70 + radius), QPoint(100, 70 - radius)}) {
        QVERIFY(is(image, onOutline.x(), onOutline.y(), Blue));
    }
    // The centre stays undrawn, which tells an outline from a filled disc. Even the small circle,
    // with radius 3 and width 1, leaves room for it.
    QVERIFY(!is(image, 100, 70, Blue));
}

void TestCanvas::degenerateShapesShowOneDot_data() {
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("width");
    // Shapes without extent are easily dropped by a painter, so each kind is tried with a thin and
    // a wide pen.
    for (const char* shape : {"line", "box", "circle"}) {
        for (const int width : {1, 6}) {
            QTest::addRow("%s, width %d", shape, width) << QString::fromLatin1(shape) << width;
        }
    }
}

void TestCanvas::degenerateShapesShowOneDot() {
    QFETCH(QString, shape);
    QFETCH(int, width);
    QVERIFY(m_canvas->setPenWidth(static_cast<std::int16_t>(width)).ok());
    const float x = 60 * T;
    const float y = 50 * T;
    if (shape == "line") {
        QVERIFY(m_canvas->drawLine(x, y, x, y, Red).ok());
    } else if (shape == "box") {
        QVERIFY(m_canvas->drawBox(x, y, x, y, Red).ok());
    } else {
        QVERIFY(m_canvas->drawCircle(x, y, 0.0F, Red).ok());
    }
    // A QImage copy shares its pixels until one side is written to, so this one keeps the picture
    // while the canvas is cleared and drawn on again.
    const QImage dotted = m_canvas->image();
    QVERIFY(m_canvas->clear().ok());
    QVERIFY(m_canvas->plotPoint(x, y, Red).ok());
    // Compares whole images, so the shape must match the dot in size and position and leave
    // nothing elsewhere.
    QCOMPARE(dotted, m_canvas->image());
}

void TestCanvas::onlyPaletteColours() {
    // The colours that may appear. White belongs to them as the background.
    const QSet<QRgb> palette = {
        opaque(0x000000), opaque(0x000080), opaque(0x008000), opaque(0x008080),
        opaque(0x800000), opaque(0x800080), opaque(0x808000), opaque(0xC0C0C0),
        opaque(0x808080), opaque(0x0000FF), opaque(0x00FF00), opaque(0x00FFFF),
        opaque(0xFF0000), opaque(0xFF00FF), opaque(0xFFFF00), White};
    std::int16_t width = 1;
    for (const QRgb colour : palette) {
        const auto c = static_cast<Colour>(colour & 0xFFFFFF);
        // Gives widths from 7 to 36, starting 8, 15, 22, 29, 36, 13, so both odd and even pens
        // take part.
        width = static_cast<std::int16_t>(width % 30 + 7);
        QVERIFY(m_canvas->setPenWidth(width).ok());
        // The fractional coordinates here and below put edges between pixels, where smoothing
        // would blend a colour with its surroundings. The remainder keeps x on the canvas: width 8
        // gives 776 % 200 = 176.
        QVERIFY(m_canvas->lineTo(static_cast<float>(width * 97 % 200) * T, 33.3F * T, c).ok());
        QVERIFY(m_canvas->drawCircle(77.7F * T, 61.1F * T, static_cast<float>(width) * 2.3F * T, c)
                    .ok());
        QVERIFY(m_canvas->drawBox(10.5F * T, 12.25F * T, 190.1F * T, 140.9F * T, c).ok());
    }
    // Without this a canvas that drew nothing would pass, since white alone is within the palette.
    QVERIFY(coloursIn(m_canvas->image()).size() > 3);
    // Given a set, contains() asks whether all its members are present, so a single blended pixel
    // fails the test.
    QVERIFY(palette.contains(coloursIn(m_canvas->image())));
}

void TestCanvas::currentPoint_data() {
    QTest::addColumn<QString>("operation");
    // The expected points are in twips, like the arguments of the calls, and not in pixels.
    QTest::addColumn<QPointF>("expected");
    QTest::newRow("starts at the origin") << "none" << QPointF(0, 0);
    QTest::newRow("PlotPoint") << "plot" << QPointF(300, 450);
    QTest::newRow("LineTo") << "lineTo" << QPointF(300, 450);
    QTest::newRow("DrawLine: its second point") << "line" << QPointF(900, 1200);
    QTest::newRow("DrawBox: its second corner") << "box" << QPointF(900, 1200);
    QTest::newRow("DrawCircle: the centre") << "circle" << QPointF(600, 750);
    QTest::newRow("ClearCanvas: where it was") << "clear" << QPointF(1500, 1500);
}

void TestCanvas::currentPoint() {
    QFETCH(QString, operation);
    QFETCH(QPointF, expected);
    if (operation != "none") {
        // Moves the point away from the origin and from the other expected results, so an
        // operation that fails to move it is noticed, as is a clear() that resets it.
        QVERIFY(m_canvas->plotPoint(1500, 1500, Red).ok());
    }
    Status status = Status::success();
    if (operation == "plot") {
        status = m_canvas->plotPoint(300, 450, Red);
    } else if (operation == "lineTo") {
        status = m_canvas->lineTo(300, 450, Red);
    } else if (operation == "line") {
        status = m_canvas->drawLine(150, 150, 900, 1200, Red);
    } else if (operation == "box") {
        status = m_canvas->drawBox(150, 150, 900, 1200, Red);
    } else if (operation == "circle") {
        status = m_canvas->drawCircle(600, 750, 300, Red);
    } else if (operation == "clear") {
        status = m_canvas->clear();
    }
    QVERIFY(status.ok());
    QCOMPARE(m_canvas->currentPoint(), expected);

    // A segment starts at the current point.
    QVERIFY(m_canvas->clear().ok());
    QVERIFY(m_canvas->plotPoint(40 * T, 40 * T, Blue).ok());
    QVERIFY(m_canvas->lineTo(80 * T, 40 * T, Blue).ok());
    // The pen width was never set, so this also pins the default of one pixel. Both ends are
    // included: columns 40 to 80 in row 40.
    QCOMPARE(boundsOf(m_canvas->image(), Blue), QRect(QPoint(40, 40), QPoint(80, 40)));
}

void TestCanvas::clearShowsTheBackground() {
    QVERIFY(m_canvas->setPenWidth(20).ok());
    QVERIFY(m_canvas->drawLine(0, 0, 200 * T, 150 * T, Red).ok());
    QVERIFY(m_canvas->clear().ok());
    QCOMPARE(coloursIn(m_canvas->image()), QSet<QRgb>{White});
    // Clearing a canvas that is already white must succeed and change nothing.
    QVERIFY(m_canvas->clear().ok());
    QCOMPARE(coloursIn(m_canvas->image()), QSet<QRgb>{White});
}

void TestCanvas::farOffTheCanvas() {
    constexpr float Far = 100000 * T;
    QVERIFY(m_canvas->setPenWidth(30).ok());
    // A line from the canvas to a point far away shows its part on the canvas.
    QVERIFY(m_canvas->drawLine(100 * T, 75 * T, Far, 75 * T, Red).ok());
    // Column 199 is the last one, so the line must run right to the edge instead of vanishing
    // because its far end is out of range.
    QVERIFY(is(m_canvas->image(), 199, 75, Red));
    QVERIFY(is(m_canvas->image(), 100, 75, Red));
    // The round cap of the 30-pixel pen reaches back 15 pixels from column 100, to about column
    // 85, so column 80 must stay white.
    QVERIFY(!is(m_canvas->image(), 80, 75, Red));
    // A huge circle whose outline crosses the canvas: the outline runs through (100, 75).
    QVERIFY(m_canvas->setPenWidth(1).ok());
    // The centre lies one radius below (100, 75), which puts the top of the circle there. The arc
    // is nearly flat, dropping only about 0.05 pixels over 100 columns, so rows 73 and 77 must
    // stay clear.
    QVERIFY(m_canvas->drawCircle(100 * T, 75 * T + Far, Far, Blue).ok());
    QVERIFY(is(m_canvas->image(), 100, 75, Blue));
    QVERIFY(!is(m_canvas->image(), 100, 77, Blue));
    QVERIFY(!is(m_canvas->image(), 100, 73, Blue));
    // Entirely off the canvas, or around it: nothing shows, and the calls still succeed.
    QVERIFY(m_canvas->clear().ok());
    QVERIFY(m_canvas->drawLine(-Far, -Far, -Far, Far, Red).ok());
    // The canvas lies wholly inside this circle and the box after it; as both are outlines,
    // nothing may show.
    QVERIFY(m_canvas->drawCircle(100 * T, 75 * T, Far, Red).ok());
    QVERIFY(m_canvas->drawBox(-Far, -Far, Far, Far, Red).ok());
    QVERIFY(m_canvas->plotPoint(Far, Far, Red).ok());
    // Starts from the point plotted just before and runs below the canvas, crossing all its
    // columns but none of its rows.
    QVERIFY(m_canvas->lineTo(-Far, Far, Red).ok());
    QCOMPARE(coloursIn(m_canvas->image()), QSet<QRgb>{White});
}

void TestCanvas::drawingSurvivesHideShowShrinkAndGrow() {
    m_canvas->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_canvas.get()));
    QVERIFY(m_canvas->setPenWidth(3).ok());
    QVERIFY(m_canvas->drawLine(10 * T, 10 * T, 190 * T, 140 * T, Red).ok());
    // Takes only the original 200 by 150 pixels, so that the comparison does not depend on how
    // large the image is after the resizes.
    const QImage before = m_canvas->image().copy(0, 0, 200, 150);

    m_canvas->hide();
    m_canvas->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_canvas.get()));
    // Smaller than the drawing, so most of the line lies outside the widget for a while; those
    // pixels must be back when it grows.
    m_canvas->resize(50, 40);
    // Waits for the smaller size to take effect, so that the canvas really passes through it
    // before it grows.
    QTRY_COMPARE(m_canvas->size(), QSize(50, 40));
    m_canvas->resize(320, 240);
    QTRY_COMPARE(m_canvas->size(), QSize(320, 240));
    QCOMPARE(m_canvas->image().copy(0, 0, 200, 150), before);
}

void TestCanvas::repaintsOnlyWhatChanged() {
    // Much larger than the line drawn below, so that a repaint of the whole widget stands out.
    m_canvas->resize(400, 300);
    m_canvas->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_canvas.get()));
    // Lets the paints caused by showing the window run before the recorder exists; they cover the
    // whole canvas and would fail the bounds check.
    QCoreApplication::processEvents();
    RepaintRecorder recorder(m_canvas.get());
    QVERIFY(m_canvas->setPenWidth(6).ok());
    QVERIFY(m_canvas->drawLine(100 * T, 100 * T, 120 * T, 110 * T, Red).ok());
    // Paint events arrive through the event loop after the drawing call has returned, so the check
    // has to wait for one.
    QTRY_VERIFY(!recorder.painted.isEmpty());
    // The pen reaches 3 pixels past the line and 8 are allowed, leaving room for rounding: columns
    // 92 to 128 and rows 92 to 118.
    const QRect allowed = QRect(QPoint(100, 100), QPoint(120, 110)).adjusted(-8, -8, 8, 8);
    QVERIFY2(allowed.contains(recorder.painted.boundingRect()),
             qPrintable(QStringLiteral("repainted %1,%2 %3x%4")
                            .arg(recorder.painted.boundingRect().x())
                            .arg(recorder.painted.boundingRect().y())
                            .arg(recorder.painted.boundingRect().width())
                            .arg(recorder.painted.boundingRect().height())));
    // The picture on screen is the backing image.
    const QImage shown = m_canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // This is the middle of the line. It is read after the region check because grab() paints the
    // whole widget itself.
    QCOMPARE(shown.pixel(110, 105), opaque(Red));
}

// The class has to be complete here, as the macro's main() creates one. The include below brings
// in the meta-object code that Q_OBJECT needs for a class defined in a source file.
KORVEL_TEST_MAIN(TestCanvas)
#include "tst_canvas.moc"
