#pragma once

#include <QEvent>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <benchmark/benchmark.h>
#include <functional>

namespace korvel::bench {

// Sends mouse events into a top-level window through the window system's entry point, as a
// platform plugin does, so they take the whole path a real pointer takes. Positions are in the
// window's coordinates and may lie outside it.
class Pointer {
public:
    explicit Pointer(QWidget& window);

    void move(QPoint position);
    void press(QPoint position);
    void release(QPoint position);

private:
    void send(QPoint position, Qt::MouseButton button, QEvent::Type type);

    QPointer<QWindow> m_window;
    Qt::MouseButtons m_buttons;
};

// Delivers the events the last one posted, among them the repaint it asked for, as the event
// loop would on its next turn.
void processPendingPaint();

// Shows a top-level widget and returns once the toolkit has painted it for the first time;
// false when that does not happen within a few seconds.
[[nodiscard]] bool showAndWaitForFirstPaint(QWidget& window);

// Counts the paint events one widget receives while it lives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget& widget);
    ~PaintCounter() override;
    PaintCounter(const PaintCounter&) = delete;
    PaintCounter& operator=(const PaintCounter&) = delete;

    [[nodiscard]] int count() const { return m_count; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_widget;
    int m_count = 0;
};

// Registers a benchmark reported in microseconds. Over repetitions it also reports the fastest
// one, which a busy machine disturbs least.
void addBenchmark(const char* name, std::function<void(benchmark::State&)> run);

void registerPenBenchmarks();
void registerShapeBenchmarks();
void registerFirstPaintBenchmarks();

} // namespace korvel::bench
