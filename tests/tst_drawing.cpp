// The drawing logic against a recording stand-in for the window runtime: the order of its calls
// is its contract.
#include "RecordingRuntime.h"
#include "drawing/DrawingOperations.h"
#include "drawing/FileCommands.h"
#include "drawing/Palette.h"

#include <QTest>

using namespace korvel;

namespace {

// Drives the pointer, tool and control functions directly and compares the calls they make on the
// runtime, in order and with arguments, to lists of strings. Gestures are written as short event
// texts that play() feeds to the pointer functions, so a table row can hold a whole gesture beside
// its expected calls. Tests build their own DrawingState and RecordingRuntime, so nothing carries
// over between rows. Failures are planted by call number, and the tests then check which state
// changes had already been made and that no further call followed.
QStringList toStringList(const std::vector<std::string>& calls) {
    QStringList list;
    for (const auto& call : calls) {
        list << QString::fromStdString(call);
    }
    return list;
}

// Events as text: "D x y" press, "M x y" move, "U x y" release, separated by ';'.
// Stops at the first failure, as the window does.
Status play(DrawingState& state, RecordingRuntime& runtime, const QString& events) {
    // Rows put a space after the semicolon, so simplified() must trim it before the split, or the
    // first part would be empty and the letter would land at index 1. An event needs a letter and
    // two numbers, because at() asserts on a missing part. For "D 15 30; M 45 60" this gives D,
    // 15, 30 and then M, 45, 60.
    for (const QString& event : events.split(';', Qt::SkipEmptyParts)) {
        const QStringList parts = event.simplified().split(' ');
        const float x = parts.at(1).toFloat();
        const float y = parts.at(2).toFloat();
        Status status = Status::success();
        if (parts.at(0) == "D") {
            status = PointerDown(state, runtime, x, y);
        } else if (parts.at(0) == "M") {
            // Any letter other than D or M lands here, so a mistyped event plays as a release.
            status = PointerMove(state, runtime, x, y);
        } else {
            status = PointerUp(state, runtime, x, y);
        }
        if (!status.ok()) {
            return status;
        }
    }
    return Status::success();
}

} // namespace

// Qt Test runs the private slots in declaration order and pairs a slot with its table by name:
// gestures() runs once for each row of gestures_data(). A renamed test needs its _data slot
// renamed too, and column names and types must match the QFETCH lines.
class TestDrawing : public QObject {
    Q_OBJECT

private slots:
    void initialiseDrawing_data();
    void initialiseDrawing();
    void palette();
    void selectColourFillsTheSwatch();
    void storeWidthTakesTheSliderValueOnly();
    void selectToolLeavesTheGestureAlone();
    void gestures_data();
    void gestures();
    void pressReleaseStates_data();
    void pressReleaseStates();
    void failureAbandonsTheRest_data();
    void failureAbandonsTheRest();
    void controlFailuresKeepEarlierChanges();
    void fileCommands();
};

void TestDrawing::initialiseDrawing_data() {
    QTest::addColumn<bool>("penSelected");
    QTest::addColumn<int>("tool");
    QTest::newRow("pen option selected") << true << int(ToolPen);
    QTest::newRow("pen option not selected") << false << int(ToolNone);
}

void TestDrawing::initialiseDrawing() {
    QFETCH(bool, penSelected);
    QFETCH(int, tool);
    DrawingState state;
    RecordingRuntime runtime;
    runtime.penSelected = penSelected;
    QVERIFY(InitialiseDrawing(state, runtime).ok());
    // The swatch is filled before the option is read. controlFailuresKeepEarlierChanges() relies
    // on this order when it fails call 0 and then call 1.
    QCOMPARE(toStringList(runtime.calls),
             QStringList({"SetSwatchColour(#000000)", "IsOptionSelected(optPen)"}));
    QCOMPARE(state.tool, tool);
    // A fresh state has width 0, so 1 shows that initialising stored a width. No SetPenWidth is
    // expected here; the pointer moves apply the width.
    QCOMPARE(state.penWidth, 1);
    QCOMPARE(state.colourIndex, 0);
}

void TestDrawing::palette() {
    const std::array<Colour, 16> expected = {
        0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
        0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
    for (std::int16_t index = 0; index < PaletteSize; ++index) {
        // The expected table is written out by hand, so a changed or reordered colour is caught.
        // at() throws if PaletteSize grows beyond the 16 entries listed.
        QCOMPARE(PaletteColour(index), expected.at(static_cast<std::size_t>(index)));
    }
}

void TestDrawing::selectColourFillsTheSwatch() {
    DrawingState state;
    RecordingRuntime runtime;
    QVERIFY(SelectColour(state, runtime, 7).ok());
    // Choosing the colour that is already selected must still fill the swatch, so a shortcut for
    // an unchanged index would break this test.
    QVERIFY(SelectColour(state, runtime, 7).ok());
    QCOMPARE(state.colourIndex, 7);
    QCOMPARE(toStringList(runtime.calls),
             QStringList({"SetSwatchColour(#C0C0C0)", "SetSwatchColour(#C0C0C0)"}));
}

// Only the slider is read. The new width reaches the canvas with the next pen or eraser move, not
// from StoreWidth.
void TestDrawing::storeWidthTakesTheSliderValueOnly() {
    DrawingState state;
    RecordingRuntime runtime;
    runtime.sliderValue = 29;
    QVERIFY(StoreWidth(state, runtime).ok());
    QCOMPARE(state.penWidth, 29);
    QCOMPARE(toStringList(runtime.calls), QStringList({"SliderValue()"}));
}

// Switching tools in mid-gesture changes the tool alone. The press was made with the line tool and
// called nothing, yet the button still counts as held, so the next move draws a pen segment. The
// width is 0 because this state was never initialised.
void TestDrawing::selectToolLeavesTheGestureAlone() {
    DrawingState state;
    RecordingRuntime runtime;
    state.tool = ToolLine;
    QVERIFY(play(state, runtime, "D 30 45").ok());
    SelectTool(state, ToolPen);
    QCOMPARE(state.tool, ToolPen);
    QCOMPARE(state.buttonDown, 1);
    QCOMPARE(state.pressX, 30.0F);
    QCOMPARE(state.pressY, 45.0F);
    // The first segment starts wherever the canvas's current point is; no dot was plotted.
    QVERIFY(play(state, runtime, "M 60 90").ok());
    QCOMPARE(toStringList(runtime.calls), QStringList({"LineTo(60,90,#000000)", "SetPenWidth(0)"}));
}

void TestDrawing::gestures_data() {
    QTest::addColumn<int>("tool");
    QTest::addColumn<int>("colourIndex");
    QTest::addColumn<QString>("events");
    QTest::addColumn<QStringList>("calls");

    // The width follows its segment, so a changed width first shows on the segment after. The
    // release adds no segment: 90,120 appears in no call.
    QTest::newRow("pen stroke: dot, then each segment before the width")
        << int(ToolPen) << 12 << "D 15 30; M 45 60; M 75 60; U 90 120"
        << QStringList{"PlotPoint(15,30,#FF0000)", "LineTo(45,60,#FF0000)", "SetPenWidth(5)",
                       "LineTo(75,60,#FF0000)", "SetPenWidth(5)"};
    QTest::newRow("eraser draws white whatever the colour")
        << int(ToolEraser) << 12 << "D 15 30; M 45 60; U 45 60"
        << QStringList{"PlotPoint(15,30,#FFFFFF)", "LineTo(45,60,#FFFFFF)", "SetPenWidth(5)"};
    QTest::newRow("pen move without a button applies the width only")
        << int(ToolPen) << 3 << "M 45 60" << QStringList{"SetPenWidth(5)"};
    QTest::newRow("eraser move without a button applies the width only")
        << int(ToolEraser) << 3 << "M 45 60" << QStringList{"SetPenWidth(5)"};
    QTest::newRow("line on release, never a width")
        << int(ToolLine) << 2 << "D 15 30; M 45 60; U 90 120"
        << QStringList{"DrawLine(15,30,90,120,#008000)"};
    QTest::newRow("rectangle on release") << int(ToolRectangle) << 9 << "D 90 120; M 1 1; U 15 30"
                                          << QStringList{"DrawBox(90,120,15,30,#0000FF)"};
    // Press and release are the ends of a diameter. From 100,200 to 400,600 the differences are
    // 300 and 400, the distance is 500, so the radius is 250 and the centre is the midpoint
    // 250,400.
    QTest::newRow("circle over the diameter") << int(ToolCircle) << 5 << "D 100 200; U 400 600"
                                              << QStringList{"DrawCircle(250,400,250,#800080)"};
    QTest::newRow("circle with swapped points is the same circle")
        << int(ToolCircle) << 5 << "D 400 600; U 100 200"
        << QStringList{"DrawCircle(250,400,250,#800080)"};
    // Negative coordinates go through the same sums: differences of 30 and 40 give a distance of
    // 50, a radius of 25 and the centre 0,-10.
    QTest::newRow("circle across the origin") << int(ToolCircle) << 0 << "D -15 -30; U 15 10"
                                              << QStringList{"DrawCircle(0,-10,25,#000000)"};
    QTest::newRow("press and release at one point: line")
        << int(ToolLine) << 0 << "D 30 30; U 30 30" << QStringList{"DrawLine(30,30,30,30,#000000)"};
    QTest::newRow("press and release at one point: box")
        << int(ToolRectangle) << 0 << "D 30 30; U 30 30"
        << QStringList{"DrawBox(30,30,30,30,#000000)"};
    QTest::newRow("press and release at one point: circle of radius 0")
        << int(ToolCircle) << 0 << "D 30 30; U 30 30" << QStringList{"DrawCircle(30,30,0,#000000)"};
    // The press point of a fresh state is 0,0, and a release draws its shape without checking that
    // a button was held.
    QTest::newRow("release without any press spans from the origin")
        << int(ToolLine) << 4 << "U 30 45" << QStringList{"DrawLine(0,0,30,45,#800000)"};
    QTest::newRow("release after release keeps the old press point")
        << int(ToolRectangle) << 4 << "D 15 15; U 30 30; U 60 60"
        << QStringList{"DrawBox(15,15,30,30,#800000)", "DrawBox(15,15,60,60,#800000)"};
    // After the first release the button is no longer held, so the move to 60,60 sets the width
    // but draws no segment.
    QTest::newRow("second press plots again; the first release ends the stroke")
        << int(ToolPen) << 0 << "D 15 15; D 30 30; U 30 30; M 60 60; U 60 60"
        << QStringList{"PlotPoint(15,15,#000000)", "PlotPoint(30,30,#000000)", "SetPenWidth(5)"};
    QTest::newRow("no tool draws nothing")
        << int(ToolNone) << 0 << "D 15 15; M 30 30; U 45 45" << QStringList{};
    // The recorder's text shortens 1500000 to 1.5e+06, so the expected string must use that form.
    QTest::newRow("far off the canvas is passed on unchanged")
        << int(ToolLine) << 0 << "D 15 15; U 1500000 -1500000"
        << QStringList{"DrawLine(15,15,1.5e+06,-1.5e+06,#000000)"};
}

void TestDrawing::gestures() {
    QFETCH(int, tool);
    QFETCH(int, colourIndex);
    QFETCH(QString, events);
    QFETCH(QStringList, calls);
    DrawingState state;
    state.tool = static_cast<std::int16_t>(tool);
    state.colourIndex = static_cast<std::int16_t>(colourIndex);
    // A width of 5 differs from both the fresh 0 and the initial 1, so SetPenWidth(5) can only
    // have come from the state.
    state.penWidth = 5;
    RecordingRuntime runtime;
    QVERIFY(play(state, runtime, events).ok());
    QCOMPARE(toStringList(runtime.calls), calls);
}

void TestDrawing::pressReleaseStates_data() {
    QTest::addColumn<int>("tool");
    QTest::addColumn<QString>("events");
    QTest::addColumn<int>("buttonDown");
    QTest::addColumn<QPointF>("press");
    QTest::addColumn<QPointF>("release");

    // The same six rows run for no tool, a freehand tool and a shape tool, because the press,
    // release and held state must not depend on the tool.
    for (const int tool : {int(ToolNone), int(ToolPen), int(ToolCircle)}) {
        const QByteArray name = QByteArray::number(tool);
        QTest::newRow(name + ": press holds")
            << tool << "D 15 30" << 1 << QPointF(15, 30) << QPointF(0, 0);
        QTest::newRow(name + ": move keeps not held")
            << tool << "M 15 30" << 0 << QPointF(0, 0) << QPointF(0, 0);
        QTest::newRow(name + ": move keeps held and stores nothing")
            << tool << "D 15 30; M 45 60" << 1 << QPointF(15, 30) << QPointF(0, 0);
        QTest::newRow(name + ": release ends")
            << tool << "D 15 30; U 45 60" << 0 << QPointF(15, 30) << QPointF(45, 60);
        QTest::newRow(name + ": release when not held")
            << tool << "U 45 60" << 0 << QPointF(0, 0) << QPointF(45, 60);
        QTest::newRow(name + ": press when held replaces the press point")
            << tool << "D 15 30; D 75 90" << 1 << QPointF(75, 90) << QPointF(0, 0);
    }
}

void TestDrawing::pressReleaseStates() {
    QFETCH(int, tool);
    QFETCH(QString, events);
    QFETCH(int, buttonDown);
    QFETCH(QPointF, press);
    QFETCH(QPointF, release);
    DrawingState state;
    state.tool = static_cast<std::int16_t>(tool);
    RecordingRuntime runtime;
    QVERIFY(play(state, runtime, events).ok());
    QCOMPARE(state.buttonDown, buttonDown);
    QCOMPARE(QPointF(state.pressX, state.pressY), press);
    QCOMPARE(QPointF(state.releaseX, state.releaseY), release);
}

// failOnCall counts from 0 and the failing call is itself recorded, so failing call 1 leaves two
// calls made. In the pen row these are the dot and the segment, with no width after them.
void TestDrawing::failureAbandonsTheRest_data() {
    QTest::addColumn<int>("tool");
    QTest::addColumn<QString>("events");
    QTest::addColumn<int>("failOnCall");
    QTest::addColumn<int>("callsMade");
    QTest::addColumn<int>("buttonDown");
    QTest::addColumn<QPointF>("release");

    QTest::newRow("press: the dot fails, the press stays recorded")
        << int(ToolPen) << "D 15 30; M 45 60" << 0 << 1 << 1 << QPointF(0, 0);
    QTest::newRow("move: the segment fails, no width follows")
        << int(ToolPen) << "D 15 30; M 45 60; U 45 60" << 1 << 2 << 1 << QPointF(0, 0);
    QTest::newRow("move: the width fails")
        << int(ToolEraser) << "D 15 30; M 45 60; U 45 60" << 2 << 3 << 1 << QPointF(0, 0);
    // The release point is stored before the shape is drawn and the button is cleared only
    // afterwards, so a failed shape leaves 45,60 stored and the button held. The trailing "D 1 1"
    // must not run, as it would replace the press point.
    QTest::newRow("release: the shape fails, the button stays held")
        << int(ToolLine) << "D 15 30; U 45 60; D 1 1" << 0 << 1 << 1 << QPointF(45, 60);
    QTest::newRow("release: the circle fails")
        << int(ToolCircle) << "D 15 30; U 45 60; D 1 1" << 0 << 1 << 1 << QPointF(45, 60);
    QTest::newRow("release: the box fails")
        << int(ToolRectangle) << "D 15 30; U 45 60; D 1 1" << 0 << 1 << 1 << QPointF(45, 60);
}

void TestDrawing::failureAbandonsTheRest() {
    QFETCH(int, tool);
    QFETCH(QString, events);
    QFETCH(int, failOnCall);
    QFETCH(int, callsMade);
    QFETCH(int, buttonDown);
    QFETCH(QPointF, release);
    DrawingState state;
    state.tool = static_cast<std::int16_t>(tool);
    RecordingRuntime runtime;
    runtime.failOnCall = failOnCall;
    const Status status = play(state, runtime, events);
    QVERIFY(!status.ok());
    // The runtime's failure must come back through the pointer functions as it was, still
    // unrecoverable and with its reason intact.
    QVERIFY(!status.recoverable());
    QCOMPARE(status.reason(), std::string("planted failure"));
    QCOMPARE(int(runtime.calls.size()), callsMade);
    QCOMPARE(state.buttonDown, buttonDown);
    // Each row presses at 15,30 first, so the press point needs no column. It is stored before the
    // dot is plotted, which is why it survives even when call 0 fails.
    QCOMPARE(QPointF(state.pressX, state.pressY), QPointF(15, 30));
    QCOMPARE(QPointF(state.releaseX, state.releaseY), release);
}

void TestDrawing::controlFailuresKeepEarlierChanges() {
    DrawingState state;
    RecordingRuntime runtime;
    runtime.failOnCall = 0;
    QVERIFY(!InitialiseDrawing(state, runtime).ok());
    QCOMPARE(int(runtime.calls.size()), 1);
    QCOMPARE(state.tool, ToolNone);
    QCOMPARE(state.penWidth, 0);

    // Clearing the list restarts the count that failOnCall refers to, so call 1 is again the
    // option query within this second run.
    runtime.calls.clear();
    runtime.failOnCall = 1;
    QVERIFY(!InitialiseDrawing(state, runtime).ok());
    // The swatch call succeeded this time, but tool and width are still untouched: both are stored
    // only after the option query has answered.
    QCOMPARE(state.tool, ToolNone);
    QCOMPARE(state.penWidth, 0);

    runtime.calls.clear();
    runtime.failOnCall = 0;
    runtime.sliderValue = 9;
    QVERIFY(!StoreWidth(state, runtime).ok());
    // The slider read failed, so the 9 never reaches the state and the old width stays.
    QCOMPARE(state.penWidth, 0);

    runtime.calls.clear();
    QVERIFY(!SelectColour(state, runtime, 4).ok());
    // Unlike the width, the colour index is stored before the runtime is called, so it stays at 4
    // although the swatch was not filled. failOnCall is still 0 from the step above.
    QCOMPARE(state.colourIndex, 4);
}

// Printing sends an empty line and then ends the document. If the line fails, the document must
// not be ended, so Doc() is missing from the second list.
void TestDrawing::fileCommands() {
    RecordingRuntime runtime;
    QVERIFY(ClearDocument(runtime).ok());
    QVERIFY(PrintCommand(runtime).ok());
    QCOMPARE(toStringList(runtime.calls),
             QStringList({"ClearCanvas()", "PrintEmptyLine()", "Doc()"}));
    runtime.calls.clear();
    runtime.failOnCall = 0;
    QVERIFY(!PrintCommand(runtime).ok());
    QCOMPARE(toStringList(runtime.calls), QStringList({"PrintEmptyLine()"}));
}

// No application object or event loop is created, so code reached from these tests must not need
// one. The moc include below is required because a class with Q_OBJECT is defined in this source
// file.
QTEST_APPLESS_MAIN(TestDrawing)
#include "tst_drawing.moc"
