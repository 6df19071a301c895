#pragma once

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QRectF>

namespace korvel {

// The outline just inside a rectangle, one logical pixel wide. Mitred: the pen's default bevel
// join would cut the corners' outer device pixels at 200 % and more.
inline void drawOutline(QPainter& painter, const QRectF& box, const QColor& colour) {
    painter.save();
    painter.setPen(QPen{colour, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin});
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.restore();
}

} // namespace korvel
