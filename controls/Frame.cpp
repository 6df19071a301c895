#include "controls/Frame.h"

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
    const QRectF box{outlineRect()};
    const QColor line = palette().color(QPalette::Mid);

    // The outline as bands one logical pixel wide, the top one stopping short of the caption:
    // the device pixels a one-pixel pen would cover just inside the box, without the clip around
    // the caption that made the toolkit rasterise the whole frame's painting against a region.
    const qreal gapLeft = caption.left() - CaptionGap;
    const qreal gapRight = caption.left() + caption.width() + CaptionGap;
    painter.fillRect(QRectF{box.left(), box.top(), gapLeft - box.left(), 1.0}, line);
    painter.fillRect(QRectF{gapRight, box.top(), box.right() - gapRight, 1.0}, line);
    painter.fillRect(QRectF{box.left(), box.top() + 1.0, 1.0, box.height() - 1.0}, line);
    painter.fillRect(QRectF{box.right() - 1.0, box.top() + 1.0, 1.0, box.height() - 1.0}, line);
    painter.fillRect(QRectF{box.left() + 1.0, box.bottom() - 1.0, box.width() - 2.0, 1.0}, line);

    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(caption, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, title());
}

} // namespace korvel
