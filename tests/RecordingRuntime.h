#pragma once

#include "drawing/WindowRuntime.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvel {

// Records every runtime call as one line of text, in order. A failure can be planted on the
// n-th call; controls answer with settable values.
class RecordingRuntime final : public WindowRuntime {
public:
    std::vector<std::string> calls;
    bool penSelected = true;
    std::int16_t sliderValue = 1;
    int failOnCall = -1; // 0-based index of the call that fails; -1: none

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
    [[nodiscard]] Status record(const std::string& operation, const std::string& arguments);
};

} // namespace korvel
