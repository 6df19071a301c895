/*
 * Paints a group box in two passes: a plain outline with a gap for the caption, then the style's
 * own control without its frame. The geometry is asked of the style at each paint, so a new title,
 * font or style needs no stored rectangle updated.
 */
#include "controls/Frame.h"

#include "Outline.h"

#include <QPainter>
#include <QStyleOptionGroupBox>
#include <QStylePainter>

namespace korvel {

Frame::Frame(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

QRect Frame::outlineRect() const {
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, this);
}

QRect Frame::captionRect() const {
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, this);
}

void Frame::paintEvent(QPaintEvent* /*event*/) {
    QStylePainter painter(this);
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const QRect frame = outlineRect();
    const QRect label = captionRect();

    // The frame line stops short of the caption.
    painter.save();
    // A label spanning x 10 to 49 keeps the line out of 8 to 51.
    painter.setClipRegion(QRegion{rect()} - QRegion{label.adjusted(-2, 0, 2, 0)});
    drawOutline(painter, QRectF{frame}, palette().color(QPalette::Mid));
    painter.restore();

    option.subControls &= ~QStyle::SC_GroupBoxFrame;
    painter.drawComplexControl(QStyle::CC_GroupBox, option);
}

} // namespace korvel
