#pragma once

#include "drawing/Tools.h"
#include "drawing/WindowRuntime.h"

#include <array>
#include <functional>
#include <memory>

class QRadioButton;
class QScrollBar;

namespace korvel {

class Canvas;
class PrintQueue;
class Swatch;

// The window runtime on Qt widgets that the main window owns. A print runs in a process of its
// own while the window goes on: PrintEmptyLine notes the page, Doc queues the print and returns at
// once (both always succeed), and the print's outcome comes to printFinished, on the window's
// thread, once it has ended. Each print starts once the one before has ended.
class QtRuntime final : public WindowRuntime {
public:
    struct Controls {
        Canvas* canvas = nullptr;
        Swatch* swatch = nullptr;
        // In the order of Tools: indexed by toolIndex(Option).
        std::array<QRadioButton*, ToolCount> options{};
        QScrollBar* slider = nullptr;
    };

    // A print's outcome, reported later (PrintQueue::Finished).
    using PrintFinished = std::function<void(const Status&)>;

    QtRuntime(Controls controls, PrintFinished printFinished);
    ~QtRuntime() override;
    QtRuntime(const QtRuntime&) = delete;
    QtRuntime& operator=(const QtRuntime&) = delete;

    [[nodiscard]] Status SetPenWidth(std::int16_t width) override;
    [[nodiscard]] Status PlotPoint(float x, float y, Colour colour) override;
    [[nodiscard]] Status LineTo(float x, float y, Colour colour) override;
    [[nodiscard]] Status DrawLine(float x1, float y1, float x2, float y2, Colour colour) override;
    [[nodiscard]] Status DrawBox(float x1, float y1, float x2, float y2, Colour colour) override;
    [[nodiscard]] Status DrawCircle(float centreX, float centreY, float radius,
                                    Colour colour) override;
    [[nodiscard]] Status ClearCanvas() override;
    [[nodiscard]] Status SetSwatchColour(Colour colour) override;
    [[nodiscard]] Status IsOptionSelected(Option option, bool& selected) override;
    [[nodiscard]] Status SliderValue(std::int16_t& value) override;
    [[nodiscard]] Status PrintEmptyLine() override;
    [[nodiscard]] Status Doc() override;

private:
    PrintQueue& prints();

    Controls m_controls;
    PrintFinished m_printFinished;
    std::unique_ptr<PrintQueue> m_prints;
    // PrintEmptyLine has prepared a page that Doc has not yet queued.
    bool m_pagePrepared = false;
};

} // namespace korvel
