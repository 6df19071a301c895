#include "Harness.h"
#include "mainwindow/FrmKorvel.h"
#include "mainwindow/Layout.h"
#include "runtime/Canvas.h"

#include <QRadioButton>
#include <benchmark/benchmark.h>

namespace korvel::bench {

namespace {

constexpr QRgb ShapeColour = 0xFF000000;

// A press and a release on the canvas, in its coordinates. The shape drawn always passes
// through the press: a line starts there, and a circle has press and release as its diameter.
struct Gesture {
    const char* option;
    std::int16_t tool;
    QPoint press;
    QPoint release;
};

bool drawnNear(const QImage& image, QPoint point) {
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const QPoint probe = point + QPoint{dx, dy};
            if (image.valid(probe) && image.pixel(probe) == ShapeColour) {
                return true;
            }
        }
    }
    return false;
}

void shape(benchmark::State& state, const Gesture& gesture) {
    FrmKorvel window;
    if (!showAndWaitForFirstPaint(window)) {
        state.SkipWithError("The window was never painted.");
        return;
    }
    window.findChild<QRadioButton*>(QString::fromLatin1(gesture.option))->setChecked(true);
    if (window.drawingState().tool != gesture.tool) {
        state.SkipWithError("The tool could not be selected.");
        return;
    }
    const QPoint origin = window.canvas()->mapTo(&window, QPoint{0, 0});
    Pointer pointer(window);
    pointer.move(origin + gesture.press);
    processPendingPaint();
    for (auto _ : state) {
        pointer.press(origin + gesture.press);
        processPendingPaint();
        pointer.release(origin + gesture.release);
        processPendingPaint();
    }
    if (!drawnNear(window.canvas()->image(), gesture.press)) {
        state.SkipWithError("The shape was not drawn.");
    }
}

} // namespace

void registerShapeBenchmarks() {
    constexpr int Far = 100'000;
    constexpr int CanvasWidth = layout::toPixels(layout::ClientWidth);
    const auto add = [](const char* name, Gesture gesture) {
        addBenchmark(name, [=](benchmark::State& state) { shape(state, gesture); });
    };
    // Clear of the panels along the bottom, whose repaint would otherwise dominate.
    add("BM_Shape/Circle200", {"optCircle", ToolCircle, {66, 212}, {466, 212}});
    // Centred 100 000 px to the right: its outline crosses the canvas through the press.
    add("BM_Shape/CircleHuge", {"optCircle", ToolCircle, {266, 256}, {266 + 2 * Far, 256}});
    add("BM_Shape/Line200", {"optLine", ToolLine, {166, 256}, {366, 256}});
    add("BM_Shape/LineHuge", {"optLine", ToolLine, {166, 256}, {CanvasWidth + Far, 256}});
}

} // namespace korvel::bench
