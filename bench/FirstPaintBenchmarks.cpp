#include "Harness.h"
#include "mainwindow/FrmKorvel.h"
#include "mainwindow/Layout.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QImage>
#include <QMainWindow>
#include <QMenuBar>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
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

// The plainest canvas a drawing program can have: a white backing image that grows with the
// widget and is copied to the screen where exposed.
class ImageCanvas : public QWidget {
public:
    ImageCanvas() { setAttribute(Qt::WA_OpaquePaintEvent); }

protected:
    void resizeEvent(QResizeEvent* /*event*/) override {
        if (m_image.width() < width() || m_image.height() < height()) {
            QImage grown(size().expandedTo(m_image.size()), QImage::Format_RGB32);
            grown.fill(Qt::white);
            m_image = std::move(grown);
        }
    }
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.drawImage(event->rect(), m_image, event->rect());
    }

private:
    QImage m_image;
};

// The same standard controls as Korvel's window, built plainly at the same places: two group
// boxes, five radio buttons, a scroll bar, sixteen push buttons and the menu, over a canvas with
// a backing image.
std::unique_ptr<QWidget> plainControlsWindow() {
    auto window = emptyMainWindow();
    auto* main = static_cast<QMainWindow*>(window.get());
    auto* canvas = new ImageCanvas;
    main->setCentralWidget(canvas);
    using layout::pixelRect;
    auto* colours = new QGroupBox(QStringLiteral("Colours"), canvas);
    colours->setGeometry(pixelRect(120, 6360, 4815, 1215));
    for (const auto& entry : layout::ColourButtons) {
        auto* button = new QPushButton(colours);
        button->setGeometry(
            pixelRect(entry.left, entry.top, layout::ColourButtonSize, layout::ColourButtonSize));
    }
    auto* tools = new QGroupBox(QStringLiteral("Pens and Lines"), canvas);
    tools->setGeometry(pixelRect(5160, 6360, 2655, 1215));
    for (const auto& [caption, left, top, width] :
         std::initializer_list<std::tuple<const char*, int, int, int>>{
             {"Pen", 120, 240, 615},
             {"Line", 120, 480, 615},
             {"Circle", 120, 720, 735},
             {"Rectangle", 120, 960, 1095},
             {"Eraser", 1440, 960, 975}}) {
        auto* option = new QRadioButton(QString::fromLatin1(caption), tools);
        option->setGeometry(pixelRect(left, top, width, 195));
    }
    auto* slider = new QScrollBar(Qt::Horizontal, tools);
    slider->setGeometry(pixelRect(840, 280, 1695, 135));
    slider->setRange(1, 30);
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
