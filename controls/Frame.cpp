#include "controls/Frame.h"

#include "Outline.h"

#include <QFontMetrics>
#include <QPainter>

namespace korvel {

Frame::Frame(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

QRect Frame::captionRect() const {
    const QFontMetrics metrics{font()};
    return {CaptionIndent, 0, metrics.horizontalAdvance(title()), metrics.height()};
}

QRect Frame::outlineRect() const {
    const int top = captionRect().height() / 2;
    return rect().adjusted(0, top, 0, 0);
}

void Frame::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const QRect caption = captionRect();

    // The outline's top line stops short of the caption.
    painter.save();
    painter.setClipRegion(QRegion{rect()} -
                          QRegion{caption.adjusted(-CaptionGap, 0, CaptionGap, 0)});
    drawOutline(painter, QRectF{outlineRect()}, palette().color(QPalette::Mid));
    painter.restore();

    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(caption, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, title());
}

} // namespace korvel
