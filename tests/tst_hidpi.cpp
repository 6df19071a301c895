// The canvas under high-DPI scaling (run with QT_SCALE_FACTOR set): drawing stays crisp, in
// exact palette colours, with widths in logical pixels.
#include "TestMain.h"
#include "mainwindow/FrmKorvel.h"
#include "runtime/Canvas.h"

#include <QApplication>
#include <QSet>
#include <QTest>
#include <cmath>

using namespace korvel;

namespace {

// Canvas calls and the stored pointer positions are in twips, while image pixels are counted in
// device pixels. A test multiplies a logical pixel by T to draw and by the device pixel ratio to
// find the result, so at ratio 2 logical pixel 100 is drawn at 100 * T and looked for near image
// pixel 200.
constexpr float T = TwipsPerPixel;

// Finds the smallest rectangle around the pixels of exactly this colour, alpha included. A blended
// edge pixel does not match and so makes the result smaller. If nothing matches, the rectangle
// stays null with width and height 0.
QRect boundsOf(const QImage& image, QRgb colour) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == colour) {
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}

} // namespace

class TestHighDpi : public QObject {
    Q_OBJECT

private slots:
    void backingImageCarriesTheRatio();
    void widthsAreLogicalPixels_data();
    void widthsAreLogicalPixels();
    void screenShowsExactColours();
};

void TestHighDpi::backingImageCarriesTheRatio() {
    FrmKorvel window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const qreal ratio = window.devicePixelRatio();
    // At ratio 1 logical and device pixels coincide, and the checks below would pass without
    // showing any scaling.
    QVERIFY2(ratio > 1.0, "run with QT_SCALE_FACTOR above 1");
    const QImage& image = window.canvas()->image();
    QCOMPARE(image.devicePixelRatio(), ratio);
    QCOMPARE(window.canvas()->size(), QSize(533, 513));
    // A fractional ratio may give part of a pixel: 533 * 1.5 is 799.5, so a width of 799 is
    // accepted.
    QVERIFY(image.width() >= std::floor(533 * ratio));
    QVERIFY(image.height() >= std::floor(513 * ratio));
}

void TestHighDpi::widthsAreLogicalPixels_data() {
    QTest::addColumn<int>("width");
    for (const int width : {1, 2, 5, 30}) {
        QTest::addRow("width %d", width) << width;
    }
}

void TestHighDpi::widthsAreLogicalPixels() {
    QFETCH(int, width);
    FrmKorvel window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Canvas* canvas = window.canvas();
    const qreal ratio = canvas->devicePixelRatio();
    // Width 5 at ratio 1.5 is 7.5 device pixels, which rounds to 8. The checks allow one pixel
    // either way for such rounding.
    const int expected = static_cast<int>(std::lround(width * ratio));

    QVERIFY(canvas->setPenWidth(static_cast<std::int16_t>(width)).ok());
    QVERIFY(canvas->plotPoint(100 * T, 100 * T, 0xFF0000).ok());
    const QRect dot = boundsOf(canvas->image(), 0xFFFF0000);
    QVERIFY2(qAbs(dot.width() - expected) <= 1 && qAbs(dot.height() - expected) <= 1,
             qPrintable(QStringLiteral("dot %1x%2, expected %3")
                            .arg(dot.width())
                            .arg(dot.height())
                            .arg(expected)));
    // The dot covers the logical pixel it names.
    QVERIFY(dot.contains(QRect(QPoint(std::ceil(100 * ratio), std::ceil(100 * ratio)),
                               QPoint(std::floor(101 * ratio) - 1, std::floor(101 * ratio) - 1))) ||
            width * ratio < 2);

    QVERIFY(canvas->drawLine(50 * T, 200 * T, 400 * T, 200 * T, 0x0000FF).ok());
    // The line is blue so that the red dot already in the image does not enter its bounds.
    const QRect line = boundsOf(canvas->image(), 0xFF0000FF);
    QVERIFY2(
        qAbs(line.height() - expected) <= 1,
        qPrintable(QStringLiteral("line %1 high, expected %2").arg(line.height()).arg(expected)));
    QVERIFY(qAbs(line.left() - 50 * ratio) <= expected / 2.0 + 1.5);
    // The end pixel 400 is itself covered, so the right edge is measured from where pixel 401
    // begins, give or take half the pen width.
    QVERIFY(qAbs(line.right() - 401 * ratio) <= expected / 2.0 + 1.5);
}

void TestHighDpi::screenShowsExactColours() {
    FrmKorvel window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Canvas* canvas = window.canvas();
    QVERIFY(canvas->setPenWidth(3).ok());
    QVERIFY(canvas->drawCircle(200 * T, 200 * T, 120 * T, 0x008080).ok());
    QVERIFY(canvas->drawLine(10 * T, 13 * T, 390 * T, 377 * T, 0xFF00FF).ok());
    const QImage shown = canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.devicePixelRatio(), canvas->devicePixelRatio());
    QSet<QRgb> colours;
    // Above the panels, whose captions are antialiased text.
    const int canvasRows = static_cast<int>(std::floor(420 * shown.devicePixelRatio()));
    for (int y = 0; y < canvasRows; ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            colours.insert(shown.pixel(x, y));
        }
    }
    // Comparing whole sets catches both kinds of error: a smoothed or rescaled edge adds a colour,
    // and a shape that was not drawn removes one.
    QCOMPARE(colours, (QSet<QRgb>{0xFFFFFFFF, 0xFF008080, 0xFFFF00FF}));
}

KORVEL_TEST_MAIN(TestHighDpi)
#include "tst_hidpi.moc"
