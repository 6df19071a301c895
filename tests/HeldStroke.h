#pragma once

#include "runtime/Canvas.h"

#include <QImage>
#include <QPoint>
#include <QString>
#include <optional>

namespace korvel {

// A Pen or Eraser stroke held across Clear Document, as the tests drive it through a window
// system: pressed at the start, moved to the held point, Ctrl+X, then moved on to the end and
// released. In canvas pixels.
struct HeldStroke {
    static constexpr QPoint Start{200, 200};
    static constexpr QPoint Held{260, 220};
    static constexpr QPoint End{300, 240};
    // On the segment after the clear, from the held point to the end.
    static constexpr QPoint After{280, 230};
    // Away from the stroke: a mark there goes only with the clear.
    static constexpr QPoint AwayFrom{420, 300};
};

// A mark that only the clear takes away: under the Eraser the stroke's own white tells nothing.
[[nodiscard]] inline bool markAwayFromTheStroke(Canvas& canvas) {
    constexpr float T = TwipsPerPixel;
    return canvas.drawLine(400 * T, 300 * T, 450 * T, 300 * T, 0xFF0000).ok();
}

// After the clear, the button still held: a mark across the path a segment from the top-left
// corner would take, so that the Eraser's white shows too. Drawing it moves the current point,
// which a dot in the tool's colour puts back at the held point. Gives the mark's colour as drawn.
[[nodiscard]] inline std::optional<QRgb> markTheCornersPath(Canvas& canvas, Colour tool,
                                                            int scale = 1) {
    constexpr float T = TwipsPerPixel;
    if (!canvas.drawLine(100 * T, 0, 100 * T, 200 * T, 0x0000FF).ok()) {
        return std::nullopt;
    }
    const QRgb mark = canvas.image().pixel(100 * scale, 80 * scale);
    if (!canvas.plotPoint(HeldStroke::Held.x() * T, HeldStroke::Held.y() * T, tool).ok()) {
        return std::nullopt;
    }
    return mark;
}

// After the release: the stroke went on from the held point, and nothing ran in from the corner
// over the mark or the white. Says what is wrong; nothing when all is right.
[[nodiscard]] inline std::optional<QString> strokeAfterTheClearFault(const QImage& image, QRgb mark,
                                                                     QRgb drawn, int scale = 1) {
    if (image.pixel(HeldStroke::After * scale) != drawn) {
        return QStringLiteral("the stroke did not go on from where the pointer was");
    }
    for (int y = 0; y <= 200; ++y) {
        if (image.pixel(100 * scale, y * scale) != mark) {
            return QStringLiteral("the mark was drawn over at 100,%1").arg(y);
        }
    }
    for (int x = 10; x < 250; x += 10) {
        const int y = x * HeldStroke::End.y() / HeldStroke::End.x();
        if (x != 100 && image.pixel(x * scale, y * scale) != 0xFFFFFFFFU) {
            return QStringLiteral("a line from the corner at %1,%2").arg(x).arg(y);
        }
    }
    return std::nullopt;
}

} // namespace korvel
