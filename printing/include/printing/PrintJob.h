#pragma once

namespace korvel {

// Each print runs in a process of its own, the program started again as a print job: the
// program can end it at any moment, whatever libcups is waiting for, and nothing of a print is
// left in the program. main hands over to runPrintJob when isPrintJob says its arguments ask
// for one; the job talks to the program over a socket on its standard input, and ends as soon as
// the program closes its end or ends itself (cancelling a job the server has made).
[[nodiscard]] bool isPrintJob(int argc, const char* const* argv);
[[noreturn]] void runPrintJob();

} // namespace korvel
