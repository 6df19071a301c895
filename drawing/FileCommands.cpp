/*
 * Forwards both commands to the runtime; Doc ends the document only after PrintEmptyLine has
 * succeeded.
 */
#include "drawing/FileCommands.h"

namespace korvel {

Status ClearDocument(WindowRuntime& runtime) {
    return runtime.ClearCanvas();
}

Status PrintCommand(WindowRuntime& runtime) {
    if (auto status = runtime.PrintEmptyLine(); !status.ok()) {
        return status;
    }
    return runtime.Doc();
}

} // namespace korvel
