// The floor of pointer-to-pixel latency: a main window of Korvel's size with a "File" menu whose
// canvas draws the way a plain drawing program does. A press plots a dot into a backing image,
// each move with the left button held draws a line there from the last position, and only the
// touched rectangle is repainted, straight from the image. With KORVEL_FLOOR_PACED set it paints
// only on the window's update requests, which Qt's Wayland platform holds back until the
// compositor's frame callback: a frame-paced program, to check that the Wayland probe sees pacing.
#include "mainwindow/Layout.h"

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <QWindow>
#include <cstdlib>

namespace {

class DrawingCanvas : public QWidget {
public:
    DrawingCanvas()
        : m_image(korvel::layout::toPixels(korvel::layout::ClientWidth),
                  korvel::layout::toPixels(korvel::layout::ClientHeight), QImage::Format_RGB32) {
        m_image.fill(Qt::white);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_StaticContents);
    }

    [[nodiscard]] QSize sizeHint() const override { return m_image.size(); }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            m_last = event->position().toPoint();
            drawTo(m_last);
        }
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        if ((event->buttons() & Qt::LeftButton) != 0) {
            drawTo(event->position().toPoint());
        }
    }

    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.drawImage(event->rect(), m_image, event->rect());
    }

private:
    void drawTo(QPoint point) {
        QPainter painter(&m_image);
        painter.setPen(QPen(Qt::black, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawLine(m_last, point);
        const QRect touched = QRect(m_last, point).normalized().adjusted(-2, -2, 2, 2);
        m_last = point;
        if (!m_paced) {
            update(touched);
            return;
        }
        // Paced: the paint waits for the window's next update request, which the Wayland
        // platform holds back until the compositor's frame callback.
        m_pending |= touched;
        if (!m_requested) {
            m_requested = true;
            window()->windowHandle()->installEventFilter(this);
            window()->windowHandle()->requestUpdate();
        }
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::UpdateRequest && m_requested) {
            m_requested = false;
            repaint(m_pending);
            m_pending = QRect();
        }
        return QWidget::eventFilter(watched, event);
    }

    QImage m_image;
    QPoint m_last;
    bool m_paced = std::getenv("KORVEL_FLOOR_PACED") != nullptr;
    bool m_requested = false;
    QRect m_pending;
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // Every move drawn, as in Korvel: the platform turns merging back on when the application
    // is created, so this comes after it.
    QApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Floor"));
    window.setCentralWidget(new DrawingCanvas);
    window.menuBar()->addMenu(QStringLiteral("File"))->addAction(QStringLiteral("Print"));
    window.resize(window.sizeHint());
    window.show();
    return QApplication::exec();
}
