/*
 * Turns the window runtime's calls into work on the widgets it was given. Drawing goes straight to
 * the canvas, whose Status comes back unchanged; the canvas is not checked for null, so it must be
 * set before a drawing call. The swatch, options and slider are checked first and give a failure
 * when absent. Printing takes two steps joined by m_pagePrepared: PrintEmptyLine sets it, and Doc
 * clears it to queue one print.
 */
#include "runtime/QtRuntime.h"

#include "controls/Swatch.h"
#include "printing/PrintQueue.h"
#include "runtime/Canvas.h"

#include <QRadioButton>
#include <QScrollBar>

namespace korvel {

QtRuntime::QtRuntime(Controls controls, PrintFinished printFinished)
    : m_controls(controls), m_printFinished(std::move(printFinished)) {}

// Defined here because the header only declares PrintQueue, and unique_ptr needs the complete type
// to delete it.
QtRuntime::~QtRuntime() = default;

PrintQueue& QtRuntime::prints() {
    // Made at the first print: its thread's start and end would cost every window, printing or not.
    if (!m_prints) {
        m_prints = std::make_unique<PrintQueue>(m_printFinished);
    }
    return *m_prints;
}

Status QtRuntime::SetPenWidth(std::int16_t width) {
    return m_controls.canvas->setPenWidth(width);
}

Status QtRuntime::PlotPoint(float x, float y, Colour colour) {
    return m_controls.canvas->plotPoint(x, y, colour);
}

Status QtRuntime::LineTo(float x, float y, Colour colour) {
    return m_controls.canvas->lineTo(x, y, colour);
}

Status QtRuntime::DrawLine(float x1, float y1, float x2, float y2, Colour colour) {
    return m_controls.canvas->drawLine(x1, y1, x2, y2, colour);
}

Status QtRuntime::DrawBox(float x1, float y1, float x2, float y2, Colour colour) {
    return m_controls.canvas->drawBox(x1, y1, x2, y2, colour);
}

Status QtRuntime::DrawCircle(float centreX, float centreY, float radius, Colour colour) {
    return m_controls.canvas->drawCircle(centreX, centreY, radius, colour);
}

Status QtRuntime::ClearCanvas() {
    return m_controls.canvas->clear();
}

Status QtRuntime::SetSwatchColour(Colour colour) {
    if (m_controls.swatch == nullptr) {
        return Status::failure("SetSwatchColour", "the window has no colour swatch.");
    }
    m_controls.swatch->setFill(QColor{static_cast<QRgb>(colour)});
    return Status::success();
}

Status QtRuntime::IsOptionSelected(Option option, bool& selected) {
    const std::size_t index = toolIndex(option);
    // A failure leaves selected untouched, so callers must look at the Status first.
    if (index >= m_controls.options.size() || m_controls.options.at(index) == nullptr) {
        return Status::failure("IsOptionSelected", "the window has no such tool option.");
    }
    selected = m_controls.options.at(index)->isChecked();
    return Status::success();
}

Status QtRuntime::SliderValue(std::int16_t& value) {
    if (m_controls.slider == nullptr) {
        return Status::failure("SliderValue", "the window has no width slider.");
    }
    // The cast keeps the value only while the slider's range fits 16 bits, at most 32767.
    value = static_cast<std::int16_t>(m_controls.slider->value());
    return Status::success();
}

Status QtRuntime::PrintEmptyLine() {
    m_pagePrepared = true;
    return Status::success();
}

Status QtRuntime::Doc() {
    // Without a prepared page nothing is queued and the call still succeeds. Two PrintEmptyLine
    // calls before one Doc give one print.
    if (m_pagePrepared) {
        m_pagePrepared = false;
        prints().add();
    }
    return Status::success();
}

} // namespace korvel
