#include "Harness.h"
#include "mainwindow/FrmKorvel.h"
#include "runtime/Canvas.h"

#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QScrollBar>
#include <benchmark/benchmark.h>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

namespace korvel::bench {

namespace {

// The pen's colour in a new window: the first colour of the palette, black.
constexpr QRgb PenColour = 0xFF000000;
// Where the pen walks, in the drawing's coordinates: clear of the panels at the bottom.
constexpr QPoint PathCentre{266, 256};
constexpr double PathRadius = 100.0;
constexpr double PathStep = 3.0;

// The least the toolkit needs for the same strokes: a bare window that draws each segment into
// its own image with QPainter and repaints only what the segment touched.
class FloorWidget : public QWidget {
public:
    explicit FloorWidget(int penWidth)
        : m_pen(QColor::fromRgb(PenColour), penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_StaticContents);
        setMouseTracking(true);
    }

    [[nodiscard]] const QImage& image() const { return m_image; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        if (m_image.size() != size()) {
            m_image = QImage(size(), QImage::Format_RGB32);
            m_image.fill(Qt::white);
        }
        QWidget::resizeEvent(event);
    }

    void mousePressEvent(QMouseEvent* event) override {
        m_last = event->position();
        draw(m_last, m_last);
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        const QPointF position = event->position();
        if (event->buttons().testFlag(Qt::LeftButton)) {
            draw(m_last, position);
        }
        m_last = position;
    }

    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.drawImage(event->rect(), m_image, event->rect());
    }

private:
    void draw(QPointF from, QPointF to) {
        {
            QPainter painter(&m_image);
            painter.setPen(m_pen);
            painter.drawLine(from, to);
        }
        const double reach = m_pen.widthF() / 2.0 + 1.0;
        update(
            QRectF(from, to).normalized().adjusted(-reach, -reach, reach, reach).toAlignedRect());
    }

    QPen m_pen;
    QImage m_image;
    QPointF m_last;
};

// A circle walked in steps of about PathStep pixels, in whole pixels as a mouse reports them.
std::vector<QPoint> circlePath(QPoint centre) {
    const auto count =
        static_cast<int>(std::lround(2.0 * std::numbers::pi * PathRadius / PathStep));
    std::vector<QPoint> path;
    path.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double angle = 2.0 * std::numbers::pi * i / count;
        path.push_back(centre +
                       QPoint{static_cast<int>(std::lround(PathRadius * std::cos(angle))),
                              static_cast<int>(std::lround(PathRadius * std::sin(angle)))});
    }
    return path;
}

// The program's window as it opens.
QSize openingSize() {
    static const QSize size = FrmKorvel{}.size();
    return size;
}

// Holds the button down on the drawing and times one move along the path per iteration, with
// the repaint it causes.
void walkThePen(benchmark::State& state, QWidget& window, QWidget& drawing, const QImage& image) {
    const QPoint origin = drawing.mapTo(&window, QPoint{0, 0});
    const std::vector<QPoint> path = circlePath(origin + PathCentre);
    Pointer pointer(window);
    pointer.move(path.front());
    processPendingPaint();
    pointer.press(path.front());
    processPendingPaint();
    std::size_t current = 1;
    {
        const PaintCounter paints(drawing);
        pointer.move(path.at(current));
        processPendingPaint();
        if (paints.count() == 0) {
            pointer.release(path.at(current));
            state.SkipWithError("A pen move did not repaint the drawing.");
            return;
        }
    }
    for (auto _ : state) {
        current = (current + 1) % path.size();
        pointer.move(path[current]);
        processPendingPaint();
    }
    pointer.release(path.at(current));
    processPendingPaint();
    if (image.pixel(path.at(1) - origin) != PenColour) {
        state.SkipWithError("The pen did not draw.");
    }
}

void penMove(benchmark::State& state, std::optional<QSize> windowSize, int penWidth) {
    FrmKorvel window;
    if (windowSize) {
        window.resize(*windowSize);
    }
    if (!showAndWaitForFirstPaint(window)) {
        state.SkipWithError("The window was never painted.");
        return;
    }
    if (windowSize && window.size() != *windowSize) {
        state.SkipWithError("The window could not be resized.");
        return;
    }
    // The width reaches the canvas with the next move of the Pen, the first move of the walk.
    window.findChild<QScrollBar*>(QStringLiteral("HScroll1"))->setValue(penWidth);
    walkThePen(state, window, *window.canvas(), window.canvas()->image());
    if (!state.error_occurred() && window.canvas()->penWidth() != penWidth) {
        state.SkipWithError("The pen width did not reach the canvas.");
    }
}

void penMoveFloor(benchmark::State& state, std::optional<QSize> windowSize, int penWidth) {
    FloorWidget floor(penWidth);
    floor.resize(windowSize.value_or(openingSize()));
    if (!showAndWaitForFirstPaint(floor)) {
        state.SkipWithError("The window was never painted.");
        return;
    }
    walkThePen(state, floor, floor, floor.image());
}

} // namespace

void registerPenBenchmarks() {
    constexpr QSize Large{3840, 2160};
    const auto add = [](const char* name, auto run, std::optional<QSize> size, int width) {
        addBenchmark(name, [=](benchmark::State& state) { run(state, size, width); });
    };
    add("BM_PenMove/533x513", penMove, std::nullopt, 1);
    add("BM_PenMoveFloor/533x513", penMoveFloor, std::nullopt, 1);
    add("BM_PenMove/3840x2160", penMove, Large, 1);
    add("BM_PenMoveFloor/3840x2160", penMoveFloor, Large, 1);
    add("BM_PenMove30/533x513", penMove, std::nullopt, 30);
    add("BM_PenMoveFloor30/533x513", penMoveFloor, std::nullopt, 30);
}

} // namespace korvel::bench
