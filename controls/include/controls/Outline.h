#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>

namespace korvel {

// Lines one logical pixel wide are filled as bands, not stroked: at a fractional scale a widget
// may start part of a device pixel into its first row, and a stroked line there falls outside
// what the widget shows. A band one logical pixel wide always covers some device pixel's centre.
enum class Side { Top, Bottom, Left, Right };

inline QRectF edge(const QRectF& box, Side side) {
    switch (side) {
    case Side::Top:
        return {box.left(), box.top(), box.width(), 1.0};
    case Side::Bottom:
        return {box.left(), box.bottom() - 1.0, box.width(), 1.0};
    case Side::Left:
        return {box.left(), box.top(), 1.0, box.height()};
    case Side::Right:
        break;
    }
    return {box.right() - 1.0, box.top(), 1.0, box.height()};
}

// The outline just inside a rectangle.
inline void drawOutline(QPainter& painter, const QRectF& box, const QColor& colour) {
    for (const Side side : {Side::Top, Side::Bottom, Side::Left, Side::Right}) {
        painter.fillRect(edge(box, side), colour);
    }
}

} // namespace korvel
