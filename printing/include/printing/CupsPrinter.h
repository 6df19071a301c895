#pragma once

#include "drawing/Status.h"

#include <memory>
#include <stop_token>

namespace korvel {

// Prints on the system's default printer through the CUPS print server. printEmptyLine takes the
// default printer and prepares the document; endDocument sends it as one job and lets the printer
// go. Every request of one print goes over one connection, and the whole print has one deadline
// of about three seconds, so a print server that is not running, never answers, trickles or
// never stops talking is reported within that time instead of freezing the window. A server
// that asks for a password is told no; nothing is ever asked on a terminal. libcups is opened on
// the first print, not at start; where it is not installed, the print fails with a recoverable
// status that says so.
//
// One print runs on one thread at a time; abort may be called from any thread.
class CupsPrinter {
public:
    CupsPrinter();
    ~CupsPrinter();
    CupsPrinter(const CupsPrinter&) = delete;
    CupsPrinter& operator=(const CupsPrinter&) = delete;

    [[nodiscard]] Status printEmptyLine();
    [[nodiscard]] Status endDocument();
    // Ends the print under way, and every later one, at once: their connections are shut. A job
    // already made is still cancelled, within the cancel's own half second.
    void abort();

private:
    // The connection, the printer and the document, from printEmptyLine to endDocument.
    struct Job;
    std::unique_ptr<Job> m_job;
    std::stop_source m_abort;
};

} // namespace korvel
