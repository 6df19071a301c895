#pragma once

#include "drawing/Status.h"

#include <QByteArray>
#include <QPageLayout>
#include <chrono>
#include <functional>
#include <optional>

namespace korvel {

// Prints on the system's default printer through the CUPS print server, in the print job's own
// process (PrintJob.h): the program ends that process whenever it must, so nothing here needs
// to be interruptible. Every request of one print goes over one connection, and the whole print
// has one deadline of about three seconds, so a print server that is not running, never
// answers, trickles or never stops talking is reported within that time. A server that asks for
// a password is told no; nothing is ever asked on a terminal. libcups is opened on the print,
// not at start; where it is not installed, the print fails with a recoverable status that says
// so.
class CupsPrinter {
public:
    // What the print tells as it goes, so that a job the server made can be cancelled by
    // whoever ends the print.
    struct Progress {
        // The print has started; it is to be over by this deadline, but for the answer to a
        // Create-Job on its way, which is waited for a while longer.
        std::function<void(std::chrono::steady_clock::time_point deadline)> started;
        // The server has named the printer: it answers.
        std::function<void()> answered;
        // The document for the printer's page, or none when it cannot be had.
        std::function<std::optional<QByteArray>(const QPageLayout&)> document;
        // The request that makes the job is on its way.
        std::function<void()> creatingJob;
        // The server made the job with this id, on this printer.
        std::function<void(int id, const char* printer)> jobMade;
        // The document is with the server and the job complete: nothing to cancel any more.
        std::function<void()> sent;
    };

    // One page holding one empty line, as one job.
    [[nodiscard]] static Status print(const Progress& progress);
    // Cancels a job this print made, on a connection of its own, within the time given.
    static void cancel(const char* printer, int id, std::chrono::milliseconds within);
};

} // namespace korvel
