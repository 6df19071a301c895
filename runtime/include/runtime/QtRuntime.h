#pragma once

#include "drawing/WindowRuntime.h"
#include "printing/CupsPrinter.h"

#include <array>

class QRadioButton;
class QScrollBar;

namespace korvel {

class Canvas;
class Swatch;

// The window runtime on Qt widgets that the main window owns.
class QtRuntime final : public WindowRuntime {
public:
    struct Controls {
        Canvas* canvas = nullptr;
        Swatch* swatch = nullptr;
        // Indexed by Option.
        std::array<QRadioButton*, 5> options{};
        QScrollBar* slider = nullptr;
    };

    explicit QtRuntime(Controls controls);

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
    Controls m_controls;
    CupsPrinter m_printer;
};

} // namespace korvel
