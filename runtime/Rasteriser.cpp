/*
 * Fills capsules and rings row by row, writing the colour directly into the image's scan lines.
 * Each shape first gets its clipped range of rows, then works out, in doubles, where the line
 * through each row's centre cuts it. fillSpan turns such a cut into whole pixels and widens the
 * touched rectangle that the caller gets back. The image must hold 32 bits per pixel, because its
 * lines are written as QRgb.
 */
#include "Rasteriser.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvel {

namespace {

// Rows whose centres lie in [top, bottom), clipped to the image.
struct RowRange {
    int first;
    int end;
};

// Compares before it casts, because converting a double outside int's range is undefined. The
// negated tests also send a NaN to low, so a range with NaN at both ends comes out empty.
int clampToInt(double value, int low, int high) {
    if (!(value > low)) {
        return low;
    }
    if (!(value < high)) {
        return high;
    }
    return static_cast<int>(value);
}

RowRange rowsBetween(double top, double bottom, int height) {
    return {clampToInt(std::ceil(top - 0.5), 0, height),
            clampToInt(std::ceil(bottom - 0.5), 0, height)};
}

// Fills the pixels of one row whose centres lie in [left, right); returns the columns touched.
void fillSpan(QImage& image, int row, double left, double right, QRgb colour, QRect& touched) {
    const int first = clampToInt(std::ceil(left - 0.5), 0, image.width());
    const int end = clampToInt(std::ceil(right - 0.5), 0, image.width());
    if (first >= end) {
        return;
    }
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
    std::fill(line + first, line + end, colour);
    touched |= QRect(first, row, end - first, 1);
}

// Narrows [low, high] to the x where lower <= f0 + f1 * x <= upper.
void constrain(double f0, double f1, double lower, double upper, double& low, double& high) {
    // The value does not change along the row, so either every x fits or none does. None is
    // written as low above high, which later calls cannot undo, as they only raise low and lower
    // high.
    if (f1 == 0.0) {
        if (f0 < lower || f0 > upper) {
            low = std::numeric_limits<double>::infinity();
            high = -low;
        }
        return;
    }
    double from = (lower - f0) / f1;
    double to = (upper - f0) / f1;
    // A negative slope turns the bounds round: 0 <= 4 - 2x <= 2 gives 2 and 1, swapped to [1, 2].
    if (from > to) {
        std::swap(from, to);
    }
    low = std::max(low, from);
    high = std::min(high, to);
}

// Widens [left, right] by the disc's cut at height y, or leaves it alone where the row misses the
// disc. With radius 5 and a row 3 from the centre, the half chord is 4.
void includeDiscChord(QPointF centre, double radius, double y, double& left, double& right) {
    const double dy = y - centre.y();
    const double squared = radius * radius - dy * dy;
    if (squared < 0.0) {
        return;
    }
    const double half = std::sqrt(squared);
    left = std::min(left, centre.x() - half);
    right = std::max(right, centre.x() + half);
}

} // namespace

// A capsule is convex, so each row cuts it in a single interval, and the least left and greatest
// right of the two discs and the band describe that cut exactly.
QRect fillCapsule(QImage& image, QPointF a, QPointF b, double radius, QRgb colour) {
    QRect touched;
    const auto [first, end] = rowsBetween(std::min(a.y(), b.y()) - radius,
                                          std::max(a.y(), b.y()) + radius, image.height());
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    const double length = std::hypot(dx, dy);
    for (int row = first; row < end; ++row) {
        const double y = row + 0.5;
        // Left above right stands for an empty row until a part of the shape widens it.
        double left = std::numeric_limits<double>::infinity();
        double right = -left;
        includeDiscChord(a, radius, y, left, right);
        includeDiscChord(b, radius, y, left, right);
        // When both ends coincide the shape is one disc, and the divisions by length below must be
        // skipped.
        if (length > 0.0) {
            // The band between the caps: 0 <= along <= length and |across| <= radius, both
            // linear in x along this row.
            double low = -std::numeric_limits<double>::infinity();
            double high = std::numeric_limits<double>::infinity();
            // Both are the values at x = 0; dx / length and dy / length are their slopes. From (2,
            // 5) to (10, 5), along is x - 2, which limits x to 2 to 10.
            const double along0 = (-a.x() * dx + (y - a.y()) * dy) / length;
            const double across0 = (-a.x() * dy - (y - a.y()) * dx) / length;
            constrain(along0, dx / length, 0.0, length, low, high);
            constrain(across0, dy / length, -radius, radius, low, high);
            if (low <= high) {
                left = std::min(left, low);
                right = std::max(right, high);
            }
        }
        if (left < right) {
            fillSpan(image, row, left, right, colour, touched);
        }
    }
    return touched;
}

QRect fillRing(QImage& image, QPointF centre, double inner, double outer, QRgb colour) {
    QRect touched;
    const auto [first, end] = rowsBetween(centre.y() - outer, centre.y() + outer, image.height());
    for (int row = first; row < end; ++row) {
        const double dy = row + 0.5 - centre.y();
        const double outerSquared = outer * outer - dy * dy;
        if (outerSquared < 0.0) {
            continue;
        }
        const double outerHalf = std::sqrt(outerSquared);
        // The -1 stands for a row without a hole. With inner 3 and outer 5, a row through the
        // centre gets two spans, 5 to 3 on either side, while a row 4 away gets one span of half
        // width 3.
        const double innerSquared = inner > 0.0 ? inner * inner - dy * dy : -1.0;
        if (innerSquared > 0.0) {
            const double innerHalf = std::sqrt(innerSquared);
            fillSpan(image, row, centre.x() - outerHalf, centre.x() - innerHalf, colour, touched);
            fillSpan(image, row, centre.x() + innerHalf, centre.x() + outerHalf, colour, touched);
        } else {
            fillSpan(image, row, centre.x() - outerHalf, centre.x() + outerHalf, colour, touched);
        }
    }
    return touched;
}

} // namespace korvel
