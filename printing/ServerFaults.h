#pragma once

#include "Connection.h"
#include "drawing/Status.h"

#include <QString>
#include <optional>

namespace korvel::cupsclient {

[[nodiscard]] Status failure(const char* operation, const QString& reason);
// The server's own words for the last request's failure.
[[nodiscard]] QString serverMessage();
// The printer the environment names (LPDEST, else PRINTER), as libcups takes it.
[[nodiscard]] QString printerFromEnvironment();
// Why a request over this connection failed, when the cause is the connection or the server as
// a whole rather than the printer: a password asked for, no answer in time, an HTTP error.
// jobTaken tells whether the server holds a job of this print.
[[nodiscard]] std::optional<QString> serverFault(const Connection& connection, bool jobTaken);
// The failure of a request about the job: the server's fault, or else the printer's refusal.
[[nodiscard]] Status refused(const char* operation, const Connection& connection,
                             const char* printer, bool jobTaken);

} // namespace korvel::cupsclient
