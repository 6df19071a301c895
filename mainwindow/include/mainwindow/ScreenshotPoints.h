#pragma once

#include "mainwindow/Layout.h"

#include <QPoint>
#include <QRect>
#include <array>

namespace korvel::layout {

// Where script/screenshot points and clicks, in logical pixels on the canvas, worked out from the
// layout: a change to the layout moves the clicks with it.
struct NamedPoint {
    const char* name;
    QPoint point;
};

struct ScreenshotPoints {
    // The colour buttons' centres, by the colour each draws.
    std::array<NamedPoint, ColourButtons.size()> colours;
    // The tool options by caption, on the round button at the caption's left.
    std::array<NamedPoint, Options.size()> tools;
    // The width scroll bar's track near its right end, left of the arrow: a click there pages
    // the value up while the thumb is in the lower half.
    QPoint sliderTrack;
    // The swatch's centre, in the colour chosen last.
    QPoint swatch;
};

constexpr QRect onCanvas(const ControlLayout& frame, QRect inFrame) {
    return inFrame.translated(frame.geometry().topLeft());
}

constexpr ScreenshotPoints screenshotPoints() {
    ScreenshotPoints points{};
    for (std::size_t i = 0; i < ColourButtons.size(); ++i) {
        const ColourButtonLayout& button = ColourButtons.at(i);
        const QRect rect = onCanvas(
            FraColours, pixelRect(button.left, button.top, ColourButtonSize, ColourButtonSize));
        points.colours.at(i) = {button.colourName, rect.center()};
    }
    for (std::size_t i = 0; i < Options.size(); ++i) {
        const ControlLayout& option = Options.at(i).control;
        const QRect rect = onCanvas(FraPensAndPencils, option.geometry());
        points.tools.at(i) = {option.caption, {rect.left() + 6, rect.center().y()}};
    }
    const QRect slider = onCanvas(FraPensAndPencils, HScroll1.geometry());
    points.sliderTrack = {slider.left() + slider.width() - 25, slider.center().y()};
    points.swatch = onCanvas(FraColours, ShpColourOne.geometry()).center();
    return points;
}

} // namespace korvel::layout
