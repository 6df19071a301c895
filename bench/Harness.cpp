#include "Harness.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QWidget>
#include <QtTest/qtestmouse.h>
#include <algorithm>
#include <utility>
#include <vector>

namespace korvel::bench {

namespace {

// Milliseconds on the simulated clock the events carry. A press comes well over a double-click
// interval after the one before it, so a repeated gesture never turns into a double click.
int nextTimestamp(QEvent::Type type) {
    static int clock = 0;
    constexpr int Step = 1;
    constexpr int PressGap = 1000;
    constexpr int Wrap = 1'000'000'000;
    clock += type == QEvent::MouseButtonPress ? PressGap : Step;
    if (clock > Wrap) {
        clock = PressGap;
    }
    return clock;
}

// Watches every widget of one window for its first paint.
class FirstPaintWatcher : public QObject {
public:
    explicit FirstPaintWatcher(const QWidget& window) : m_window(window) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~FirstPaintWatcher() override { QCoreApplication::instance()->removeEventFilter(this); }
    FirstPaintWatcher(const FirstPaintWatcher&) = delete;
    FirstPaintWatcher& operator=(const FirstPaintWatcher&) = delete;

    [[nodiscard]] bool painted() const { return m_painted; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == &m_window) {
            m_painted = true;
        }
        return false;
    }

private:
    const QWidget& m_window;
    bool m_painted = false;
};

} // namespace

Pointer::Pointer(QWidget& window) : m_window(window.windowHandle()) {}

void Pointer::move(QPoint position) {
    send(position, Qt::NoButton, QEvent::MouseMove);
}

void Pointer::press(QPoint position) {
    m_buttons |= Qt::LeftButton;
    send(position, Qt::LeftButton, QEvent::MouseButtonPress);
}

void Pointer::release(QPoint position) {
    m_buttons &= ~Qt::LeftButton;
    send(position, Qt::LeftButton, QEvent::MouseButtonRelease);
}

void Pointer::send(QPoint position, Qt::MouseButton button, QEvent::Type type) {
    if (m_window == nullptr) {
        return;
    }
    // The same entry point QTest's mouse functions use, without their warning about positions
    // outside the window: a gesture here may end far off it.
    qt_handleMouseEvent(m_window, QPointF{position}, QPointF{m_window->mapToGlobal(position)},
                        m_buttons, button, type, Qt::NoModifier, nextTimestamp(type));
}

void processPendingPaint() {
    QCoreApplication::sendPostedEvents();
}

bool showAndWaitForFirstPaint(QWidget& window) {
    const FirstPaintWatcher watcher(window);
    window.show();
    const QDeadlineTimer deadline(5000);
    // A paint runs inside the event that started it, so the whole window is painted by the time
    // the call that saw it returns.
    while (!watcher.painted() && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
    }
    return watcher.painted();
}

PaintCounter::PaintCounter(QWidget& widget) : m_widget(&widget) {
    widget.installEventFilter(this);
}

PaintCounter::~PaintCounter() {
    if (m_widget != nullptr) {
        m_widget->removeEventFilter(this);
    }
}

bool PaintCounter::eventFilter(QObject* /*watched*/, QEvent* event) {
    if (event->type() == QEvent::Paint) {
        ++m_count;
    }
    return false;
}

void addBenchmark(const char* name, std::function<void(benchmark::State&)> run) {
    benchmark::RegisterBenchmark(name,
                                 [run = std::move(run)](benchmark::State& state) { run(state); })
        ->Unit(benchmark::kMicrosecond)
        ->ComputeStatistics("min", [](const std::vector<double>& times) {
            return times.empty() ? 0.0 : *std::min_element(times.begin(), times.end());
        });
}

} // namespace korvel::bench
