#pragma once

#include <chrono>

namespace korvel::deadlines {

using std::chrono::milliseconds;

// The whole print, from connecting to the server's last answer, ends within this time: a server
// that is silent, trickles or never stops talking is given up after it, and one that answers
// each request within half a second still prints.
constexpr milliseconds Print{3000};
// The answer to the request that makes the job is waited for this much past the deadline, so
// that a job the server made late is known and can be cancelled.
constexpr milliseconds LateJobGrace{2000};
// Cancelling a job that was only half sent, on a connection of its own.
constexpr milliseconds Cancel{500};
constexpr milliseconds Connect{1000};
// A server silent for longer than this once it had answered has stopped answering: a slow one
// that still prints answers each request well within it.
constexpr milliseconds StoppedAnswering{1000};
// libcups reconnects on its own, on sockets the print's watchdog never sees: the print's job
// gives up this long past its deadline (or past the grace of a Create-Job on its way).
constexpr milliseconds PastDeadline{250};

// When the program ends a print (a close, a signal, the deadline below): the answer to a
// Create-Job already sent is waited for this long, and the job then made cancelled within the
// next; the print's process is killed if it has not ended within EndBound.
constexpr milliseconds JobAnswerOnEnd{200};
constexpr milliseconds CancelOnEnd{200};
constexpr milliseconds EndBound{450};
// Whatever libcups does (it reconnects on its own, on sockets the print's watchdog never sees),
// the program ends a print that has not ended by itself this long after it started: the print's
// own deadlines, its cancel and a second for the process to start.
constexpr milliseconds PrintLimit = Print + LateJobGrace + Cancel + milliseconds{1000};

} // namespace korvel::deadlines
