#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>
#include <optional>

namespace korvel {

// A zig-zag in canvas pixels, as a fast hand draws it: its vertices alternate between two rows,
// so that a stroke which skips a position cuts the corner and misses that vertex.
inline QList<QPoint> zigZag(int vertices = 60, int step = 7, int top = 100, int bottom = 260) {
    QList<QPoint> path;
    for (int i = 0; i < vertices; ++i) {
        path << QPoint(40 + i * step, i % 2 == 0 ? top : bottom);
    }
    return path;
}

// The first vertex the stroke does not cover, in canvas pixels; nothing when all are drawn.
inline std::optional<QString> vertexOffTheStroke(const QImage& image, const QList<QPoint>& path,
                                                 QRgb stroke, qreal scale = 1.0) {
    for (const QPoint& vertex : path) {
        if (image.pixel((QPointF(vertex) * scale).toPoint()) != stroke) {
            return QStringLiteral("vertex %1,%2 is off the stroke").arg(vertex.x()).arg(vertex.y());
        }
    }
    return std::nullopt;
}

} // namespace korvel
