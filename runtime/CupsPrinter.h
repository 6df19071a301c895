#pragma once

#include "runtime/Status.h"

namespace korvel {

// Prints on the system's default printer. A document is prepared by printEmptyLine and goes to
// the print server as one job when endDocument is called.
class CupsPrinter {
public:
    [[nodiscard]] Status printEmptyLine();
    [[nodiscard]] Status endDocument();
};

} // namespace korvel
