#pragma once

#include "drawing/WindowRuntime.h"

namespace korvel {

// "Clear Document": the whole canvas shows the background colour; nothing else changes.
[[nodiscard]] Status ClearDocument(WindowRuntime& runtime);
// "Print": one empty line on the default printer, as a job of its own.
[[nodiscard]] Status PrintCommand(WindowRuntime& runtime);

} // namespace korvel
