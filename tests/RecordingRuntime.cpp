/*
 * Turns each runtime call into one line of text such as "LineTo(300,450,#FF0000)", so that a test
 * can compare a whole run of calls with expected strings. The overrides format their arguments and
 * hand them to record(), which appends the line to calls and chooses between success and the
 * planted failure. The two queries also fill their output argument from the public fields, which a
 * test sets beforehand.
 */
#include "RecordingRuntime.h"

#include <cstdio>

namespace korvel {

namespace {

std::string number(float value) {
    char text[32];
    // %g drops trailing zeros and keeps six significant digits: 1500 gives "1500", 13.5 gives
    // "13.5", but 1234567 gives "1.23457e+06".
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

std::string colour(Colour value) {
    char text[16];
    std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(value));
    return text;
}

} // namespace

Status RecordingRuntime::record(const std::string& operation, const std::string& arguments) {
    // Compared before the append, so the index counts from 0: with failOnCall at 0 the first call
    // fails. The failing call is still recorded.
    const bool fails = static_cast<int>(calls.size()) == failOnCall;
    calls.push_back(operation + "(" + arguments + ")");
    if (fails) {
        return Status::failure(operation, "planted failure");
    }
    return Status::success();
}

Status RecordingRuntime::SetPenWidth(std::int16_t width) {
    return record("SetPenWidth", std::to_string(width));
}

Status RecordingRuntime::PlotPoint(float x, float y, Colour c) {
    return record("PlotPoint", number(x) + "," + number(y) + "," + colour(c));
}

Status RecordingRuntime::LineTo(float x, float y, Colour c) {
    return record("LineTo", number(x) + "," + number(y) + "," + colour(c));
}

Status RecordingRuntime::DrawLine(float x1, float y1, float x2, float y2, Colour c) {
    return record("DrawLine", number(x1) + "," + number(y1) + "," + number(x2) + "," + number(y2) +
                                  "," + colour(c));
}

Status RecordingRuntime::DrawBox(float x1, float y1, float x2, float y2, Colour c) {
    return record("DrawBox", number(x1) + "," + number(y1) + "," + number(x2) + "," + number(y2) +
                                 "," + colour(c));
}

Status RecordingRuntime::DrawCircle(float centreX, float centreY, float radius, Colour c) {
    return record("DrawCircle",
                  number(centreX) + "," + number(centreY) + "," + number(radius) + "," + colour(c));
}

Status RecordingRuntime::ClearCanvas() {
    return record("ClearCanvas", "");
}

Status RecordingRuntime::SetSwatchColour(Colour c) {
    return record("SetSwatchColour", colour(c));
}

Status RecordingRuntime::IsOptionSelected(Option option, bool& selected) {
    // Set before record() runs, so the caller gets the answer even when this call is the planted
    // failure. The answer is the same whichever option is asked for.
    selected = penSelected;
    return record("IsOptionSelected", option == Option::optPen ? "optPen" : "other");
}

Status RecordingRuntime::SliderValue(std::int16_t& value) {
    value = sliderValue;
    return record("SliderValue", "");
}

Status RecordingRuntime::PrintEmptyLine() {
    return record("PrintEmptyLine", "");
}

Status RecordingRuntime::Doc() {
    return record("Doc", "");
}

} // namespace korvel
