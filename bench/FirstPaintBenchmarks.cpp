#include "Harness.h"
#include "PlainWindow.h"
#include "mainwindow/FrmKorvel.h"
#include "mainwindow/Layout.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <benchmark/benchmark.h>
#include <functional>
#include <memory>

namespace korvel::bench {

namespace {

// Builds a window, shows it, waits for its first paint and destroys it again.
void firstPaint(benchmark::State& state, const std::function<std::unique_ptr<QWidget>()>& build) {
    for (auto _ : state) {
        std::unique_ptr<QWidget> window = build();
        if (!showAndWaitForFirstPaint(*window)) {
            state.SkipWithError("The window was never painted.");
            break;
        }
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// What any program of one main window with a menu pays: the same size and the same menu bar,
// nothing in it.
std::unique_ptr<QWidget> emptyMainWindow() {
    auto window = std::make_unique<QMainWindow>();
    QMenu* file = window->menuBar()->addMenu(QStringLiteral("File"));
    file->addAction(QStringLiteral("Clear Document"))
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    file->addAction(QStringLiteral("Print"))->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    window->resize(layout::toPixels(layout::ClientWidth),
                   layout::toPixels(layout::ClientHeight) + window->menuBar()->sizeHint().height());
    return window;
}

// The same standard controls as Korvel's window, built plainly at the same places, over a canvas
// with a backing image as any drawing program has.
std::unique_ptr<QWidget> plainControlsWindow() {
    auto window = emptyMainWindow();
    auto* canvas = new PlainCanvas;
    static_cast<QMainWindow*>(window.get())->setCentralWidget(canvas);
    addPlainControls(canvas);
    return window;
}

} // namespace

void registerFirstPaintBenchmarks() {
    addBenchmark("BM_FirstPaint", [](benchmark::State& state) {
        firstPaint(state, [] { return std::make_unique<FrmKorvel>(); });
    });
    addBenchmark("BM_FirstPaintControls",
                 [](benchmark::State& state) { firstPaint(state, plainControlsWindow); });
    addBenchmark("BM_FirstPaintBaseline",
                 [](benchmark::State& state) { firstPaint(state, emptyMainWindow); });
}

} // namespace korvel::bench
