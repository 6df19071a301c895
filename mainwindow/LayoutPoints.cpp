// Prints where script/screenshot points and clicks, as bash assignments: positions in logical
// pixels on the canvas, worked out from the window's layout, so a change to the layout moves the
// clicks with it.

#include "mainwindow/Layout.h"

#include <QPoint>
#include <QRect>
#include <cstdio>

namespace {

using namespace korvel::layout;

// A control's rectangle on the canvas, for one placed in a frame.
QRect onCanvas(const ControlLayout& frame, QRect inFrame) {
    return inFrame.translated(frame.geometry().topLeft());
}

void print(const char* key, QPoint point) {
    std::printf("    [\"%s\"]=\"%d %d\"\n", key, point.x(), point.y());
}

} // namespace

int main() {
    std::printf("client_height=%d\n", toPixels(ClientHeight));

    // Colour buttons by the colour they draw, at their centres.
    std::printf("declare -A colour=(\n");
    for (const ColourButtonLayout& button : ColourButtons) {
        const QRect rect = onCanvas(
            FraColours, pixelRect(button.left, button.top, ColourButtonSize, ColourButtonSize));
        print(button.colourName, rect.center());
    }
    std::printf(")\n");

    // Tool options by caption, on the round button at the caption's left.
    std::printf("declare -A tool=(\n");
    for (const OptionLayout& option : Options) {
        const QRect rect = onCanvas(FraPensAndPencils, option.control.geometry());
        print(option.control.caption, {rect.left() + 6, rect.center().y()});
    }
    std::printf(")\n");

    // The width scroll bar's track near its right end, left of the arrow: a click there pages
    // the value up while the thumb is in the lower half.
    const QRect slider = onCanvas(FraPensAndPencils, HScroll1.geometry());
    std::printf("slider_track=\"%d %d\"\n", slider.left() + slider.width() - 25,
                slider.center().y());
    return 0;
}
