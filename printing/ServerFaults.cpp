/*
 * Turns the state libcups keeps after a failed request into a message for the user. serverFault
 * looks for a cause in the connection or the server, and refused blames the printer only when it
 * finds none. Both read the last status and error, so they have to run before another request
 * replaces these.
 */
#include "ServerFaults.h"

#include "Messages.h"

#include <cstdlib>
#include <cstring>

namespace korvel::cupsclient {

Status failure(const char* operation, const QString& reason) {
    return Status::failure(operation, reason.toStdString(), Status::Severity::Recoverable);
}

// Falls back on the standard text for the status code when libcups holds no message.
QString serverMessage() {
    const char* message = cups().cupsLastErrorString();
    return message != nullptr ? QString::fromUtf8(message)
                              : QString::fromUtf8(cups().ippErrorString(cups().cupsLastError()));
}

QString printerFromEnvironment() {
    const char* name = std::getenv("LPDEST");
    if (name == nullptr) {
        name = std::getenv("PRINTER");
        // A PRINTER of "lp" counts as unset, while LPDEST is taken as it stands.
        if (name != nullptr && std::strcmp(name, "lp") == 0) {
            name = nullptr;
        }
    }
    return name != nullptr ? QString::fromLocal8Bit(name) : QString{};
}

// The checks run from the most specific cause down. runPrintJob compares the resulting text with
// the shared messages to decide whether waiting prints fail too, so those must be passed on
// unchanged.
std::optional<QString> serverFault(const Connection& connection, bool jobTaken) {
    const CupsLibrary& library = cups();
    http_t* http = connection.http.get();
    const http_status_t status = library.httpGetStatus(http);
    const ipp_status_t error = library.cupsLastError();
    if (status == HTTP_STATUS_UNAUTHORIZED || status == HTTP_STATUS_CUPS_AUTHORIZATION_CANCELED ||
        error == IPP_STATUS_ERROR_NOT_AUTHORIZED ||
        error == IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED) {
        return QStringLiteral("The print server asks for a password, and Korvel cannot give one.");
    }
    if (connection.timedOut() || library.httpError(http) != 0 ||
        error == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE) {
        // Never answered: never reached. Out of time while still answering: too slow. Otherwise
        // the server broke the connection, or stopped answering, once it had made the job.
        if (!connection.answered) {
            return messages::unreachable();
        }
        // A timeout counts as the server going away only if it holds the job and has stopped
        // answering; with no job taken, the same silence is reported as too slow.
        if (connection.timedOut() && !(jobTaken && connection.stoppedAnswering())) {
            return messages::notInTime();
        }
        return messages::wentAway();
    }
    // A 500 is reported here, whereas a 404 falls through and can end up as the printer's refusal.
    if (status >= HTTP_STATUS_BAD_REQUEST && status != HTTP_STATUS_NOT_FOUND) {
        return QStringLiteral("The print server failed with an error: HTTP %1 %2.")
            .arg(static_cast<int>(status))
            .arg(QString::fromUtf8(library.httpStatus(status)));
    }
    if (error == IPP_STATUS_ERROR_CUPS_UPGRADE_REQUIRED) {
        return QStringLiteral("The print server failed with an error: %1.").arg(serverMessage());
    }
    return std::nullopt;
}

Status refused(const char* operation, const Connection& connection, const char* printer,
               bool jobTaken) {
    if (auto fault = serverFault(connection, jobTaken)) {
        return failure(operation, *fault);
    }
    return failure(operation, QStringLiteral("The printer \"%1\" refused the job: %2")
                                  .arg(QString::fromUtf8(printer), serverMessage()));
}

} // namespace korvel::cupsclient
