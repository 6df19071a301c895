#pragma once

#include <QString>

namespace korvel::messages {

[[nodiscard]] inline QString unreachable() {
    return QStringLiteral("The print server cannot be reached.");
}

// The server answered, but too slowly to finish the print by its deadline.
[[nodiscard]] inline QString notInTime() {
    return QStringLiteral("The print server did not finish the print in time.");
}

// The connection broke after the server had made the job.
[[nodiscard]] inline QString wentAway() {
    return QStringLiteral("The print server went away during the print.");
}

[[nodiscard]] inline QString noLibrary() {
    return QStringLiteral(
        "Printing is not available: the CUPS library (libcups2) is not installed.");
}

[[nodiscard]] inline QString pageNotPrepared() {
    return QStringLiteral("The page could not be prepared.");
}

} // namespace korvel::messages
