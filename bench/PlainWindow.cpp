/*
 * Supplies the canvas and child controls of a plain comparison window. The canvas keeps a white
 * image at least as large as itself, and painting only copies the exposed part of it. The controls
 * take their places from the layout tables.
 */
#include "PlainWindow.h"

#include "mainwindow/Layout.h"

#include <QGroupBox>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

namespace korvel::bench {

PlainCanvas::PlainCanvas()
    : m_image(layout::toPixels(layout::ClientWidth), layout::toPixels(layout::ClientHeight),
              QImage::Format_RGB32) {
    m_image.fill(Qt::white);
    // Qt no longer clears the background, so paintEvent must cover every exposed pixel;
    // resizeEvent keeps the image large enough for that.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize PlainCanvas::sizeHint() const {
    return {layout::toPixels(layout::ClientWidth), layout::toPixels(layout::ClientHeight)};
}

void PlainCanvas::resizeEvent(QResizeEvent* /*event*/) {
    if (m_image.width() < width() || m_image.height() < height()) {
        // Each side grows separately and never shrinks: an 800x400 widget over a 500x500 image
        // gives 800x500.
        QImage grown(size().expandedTo(m_image.size()), QImage::Format_RGB32);
        grown.fill(Qt::white);
        m_image = std::move(grown);
    }
}

void PlainCanvas::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.drawImage(event->rect(), m_image, event->rect());
}

void addPlainControls(QWidget* canvas) {
    auto* colours = new QGroupBox(QString::fromLatin1(layout::FraColours.caption), canvas);
    colours->setGeometry(layout::FraColours.geometry());
    for (const auto& entry : layout::ColourButtons) {
        // The group box owns its buttons, and their positions count from its corner, not the
        // canvas's.
        auto* button = new QPushButton(colours);
        button->setGeometry(layout::pixelRect(entry.left, entry.top, layout::ColourButtonSize,
                                              layout::ColourButtonSize));
    }
    auto* tools = new QGroupBox(QString::fromLatin1(layout::FraPensAndPencils.caption), canvas);
    tools->setGeometry(layout::FraPensAndPencils.geometry());
    for (const auto& entry : layout::Options) {
        auto* option = new QRadioButton(QString::fromLatin1(entry.control.caption), tools);
        option->setGeometry(entry.control.geometry());
    }
    auto* slider = new QScrollBar(Qt::Horizontal, tools);
    slider->setGeometry(layout::HScroll1.geometry());
    slider->setRange(1, 30);
}

} // namespace korvel::bench
