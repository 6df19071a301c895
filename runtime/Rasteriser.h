#pragma once

#include <QImage>
#include <QPointF>
#include <QRect>

namespace korvel {

// The canvas rasterises its own strokes because the toolkit's aliased ones come out a pixel narrow
// at odd widths and differ between width 1 and wider pens, and a circle of radius 1e5 draws
// nothing on the canvas.
//
// Aliased filling straight into a 32-bit image, in device pixels. A pixel is filled when its
// centre lies inside the shape, with shared edges going to the pixel right of or below them, so
// every filled pixel takes exactly the given colour. Only rows and columns inside the image are
// visited: the work does not depend on how far off the image a shape reaches. Each returns the
// rectangle of pixels it may have changed, clipped to the image.

// All points within radius of the segment from a to b: a line with round caps, or a round dot.
QRect fillCapsule(QImage& image, QPointF a, QPointF b, double radius, QRgb colour);

// All points whose distance from the centre lies between inner and outer: a circle's outline.
QRect fillRing(QImage& image, QPointF centre, double inner, double outer, QRgb colour);

} // namespace korvel
