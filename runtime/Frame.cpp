#include "runtime/Frame.h"

#include <QPainter>
#include <QStyleOptionGroupBox>
#include <QStylePainter>

namespace korvel {

Frame::Frame(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

void Frame::paintEvent(QPaintEvent* /*event*/) {
    QStylePainter painter(this);
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const QRect frame =
        style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, this);
    const QRect label =
        style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, this);

    // The frame line stops short of the caption. Its four sides are filled as bands one pixel
    // wide, not stroked: at a fractional scale the widget may start part of a device pixel
    // into its first row, and a stroked line on that row falls outside what the widget shows.
    // A band of one logical pixel always covers the centre of a device pixel inside it.
    painter.save();
    painter.setClipRegion(QRegion{rect()} - QRegion{label.adjusted(-2, 0, 2, 0)});
    const QRectF outline{frame};
    const QColor line = palette().color(QPalette::Mid);
    painter.fillRect(QRectF{outline.left(), outline.top(), outline.width(), 1.0}, line);
    painter.fillRect(QRectF{outline.left(), outline.bottom() - 1.0, outline.width(), 1.0}, line);
    painter.fillRect(QRectF{outline.left(), outline.top(), 1.0, outline.height()}, line);
    painter.fillRect(QRectF{outline.right() - 1.0, outline.top(), 1.0, outline.height()}, line);
    painter.restore();

    option.subControls &= ~QStyle::SC_GroupBoxFrame;
    painter.drawComplexControl(QStyle::CC_GroupBox, option);
}

} // namespace korvel
