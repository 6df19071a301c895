// The least a program of one main window pays to start with the toolkit: a bare main window with
// a plain canvas of Korvel's client area and a one-item "File" menu, so that text is drawn too.
// Built with KORVEL_FLOOR_CONTROLS, it also holds the standard controls of Korvel's window, built
// plainly at the same places: what the same content costs without any of Korvel's own code.
#include "mainwindow/Layout.h"

#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QMainWindow>
#include <QMenuBar>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QWidget>
#include <initializer_list>
#include <tuple>

namespace {

using korvel::layout::pixelRect;
using korvel::layout::toPixels;

// A white picture the size of the client area, drawn as it is.
class PlainCanvas : public QWidget {
public:
    PlainCanvas()
        : m_image(toPixels(korvel::layout::ClientWidth), toPixels(korvel::layout::ClientHeight),
                  QImage::Format_RGB32) {
        m_image.fill(Qt::white);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    [[nodiscard]] QSize sizeHint() const override { return m_image.size(); }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.drawImage(event->rect(), m_image, event->rect());
    }

private:
    QImage m_image;
};

[[maybe_unused]] void addControls(QWidget* canvas) {
    auto* colours = new QGroupBox(QStringLiteral("Colours"), canvas);
    colours->setGeometry(pixelRect(120, 6360, 4815, 1215));
    for (const auto& entry : korvel::layout::ColourButtons) {
        auto* button = new QPushButton(colours);
        button->setGeometry(pixelRect(entry.left, entry.top, korvel::layout::ColourButtonSize,
                                      korvel::layout::ColourButtonSize));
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
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Floor"));
    auto* canvas = new PlainCanvas;
    window.setCentralWidget(canvas);
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("File"));
#ifdef KORVEL_FLOOR_CONTROLS
    file->addAction(QStringLiteral("Clear Document"))
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    file->addAction(QStringLiteral("Print"))->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    addControls(canvas);
#else
    file->addAction(QStringLiteral("Print"));
#endif
    window.resize(window.sizeHint());
    window.show();
    return QApplication::exec();
}
