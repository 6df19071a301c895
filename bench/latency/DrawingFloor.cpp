// The floor of pointer-to-pixel latency: a main window of Korvel's size with a "File" menu whose
// canvas draws the way a plain drawing program does. A press plots a dot into a backing image,
// each move with the left button held draws a line there from the last position, and only the
// touched rectangle is repainted, straight from the image.
#include "mainwindow/Layout.h"

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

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
        update(QRect(m_last, point).normalized().adjusted(-2, -2, 2, 2));
        m_last = point;
    }

    QImage m_image;
    QPoint m_last;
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
