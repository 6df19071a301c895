#pragma once

#include "runtime/Status.h"

#include <memory>

namespace korvel {

// Prints on the system's default printer through the CUPS print server. printEmptyLine takes the
// default printer and prepares the document; endDocument sends it as one job and lets the printer
// go. Every request of one print goes over one connection, and each wait for the server gives up
// after a second of silence, so a print server that is not running, or that accepts and never
// answers, is reported within about two seconds instead of freezing the window. libcups is
// opened on the first print, not at start; where it is not installed, the print fails with a
// recoverable status that says so.
class CupsPrinter {
public:
    CupsPrinter();
    ~CupsPrinter();
    CupsPrinter(const CupsPrinter&) = delete;
    CupsPrinter& operator=(const CupsPrinter&) = delete;

    [[nodiscard]] Status printEmptyLine();
    [[nodiscard]] Status endDocument();

private:
    // The connection, the printer and the document, from printEmptyLine to endDocument.
    struct Job;
    std::unique_ptr<Job> m_job;
};

} // namespace korvel
