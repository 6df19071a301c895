#include "runtime/CupsPrinter.h"

namespace korvel {

Status CupsPrinter::printEmptyLine() {
    return Status::failure("PrintEmptyLine", "Printing is not available yet.",
                           Status::Severity::Recoverable);
}

Status CupsPrinter::endDocument() {
    return Status::success();
}

} // namespace korvel
