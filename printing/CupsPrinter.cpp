#include "printing/CupsPrinter.h"

#include "CancelJob.h"
#include "Connection.h"
#include "CupsLibrary.h"
#include "Deadlines.h"
#include "MediaLayout.h"
#include "Messages.h"
#include "ServerFaults.h"

#include <QByteArray>
#include <QPageLayout>
#include <QString>
#include <cstddef>
#include <cups/cups.h>
#include <memory>
#include <optional>

namespace korvel {

using namespace cupsclient;

namespace {

constexpr milliseconds PrintDeadline = deadlines::Print;
constexpr milliseconds LateJobGrace = deadlines::LateJobGrace;

constexpr const char* PrepareOperation = "PrintEmptyLine";
constexpr const char* SendOperation = "Doc";
constexpr const char* JobTitle = "Korvel";

} // namespace

void CupsPrinter::cancel(const char* printer, int id, milliseconds within) {
    if (loadCups() == nullptr) {
        return;
    }
    // Both are libcups's settings for this thread.
    cups().cupsSetServer(nullptr);
    cups().cupsSetPasswordCB2(declinePassword, nullptr);
    static_cast<void>(cancelJob(printer, id, within));
}

Status CupsPrinter::print(const Progress& progress) {
    if (loadCups() == nullptr) {
        return failure(PrepareOperation, messages::noLibrary());
    }
    const CupsLibrary& library = cups();
    // Both are libcups's settings for this thread. The server is looked up afresh for each
    // print, as lp does on each run: the environment and client.conf may name another by now.
    library.cupsSetServer(nullptr);
    library.cupsSetPasswordCB2(declinePassword, nullptr);

    // The default connection of libcups can block for a long while on an absent or silent
    // server; this one carries every request of this print and ends with its deadline.
    const Clock::time_point deadline = Clock::now() + PrintDeadline;
    progress.started(deadline);
    Connection connection = connect(deadline, PrintDeadline + LateJobGrace);
    http_t* http = connection.http.get();
    if (http == nullptr) {
        return failure(PrepareOperation, messages::unreachable());
    }

    const std::unique_ptr<cups_dest_t, DestFree> destination{
        library.cupsGetNamedDest(http, nullptr, nullptr)};
    if (destination == nullptr) {
        if (auto fault = serverFault(connection, false)) {
            return failure(PrepareOperation, *fault);
        }
        const ipp_status_t error = library.cupsLastError();
        if (error == IPP_STATUS_ERROR_NOT_FOUND || error == IPP_STATUS_OK) {
            if (const QString named = printerFromEnvironment(); !named.isEmpty()) {
                return failure(PrepareOperation,
                               QStringLiteral("The printer \"%1\" does not exist.").arg(named));
            }
            return failure(PrepareOperation, QStringLiteral("No default printer is set up."));
        }
        return failure(
            PrepareOperation,
            QStringLiteral("The print server named no default printer: %1").arg(serverMessage()));
    }
    connection.noteAnswer();
    progress.answered();

    const QPageLayout layout = defaultPageLayout(http, destination.get());
    if (connection.timedOut()) {
        return failure(PrepareOperation, messages::notInTime());
    }
    connection.noteAnswer();
    const std::optional<QByteArray> document = progress.document(layout);
    if (!document) {
        return failure(PrepareOperation, messages::pageNotPrepared());
    }

    const char* printer = destination->name;
    // A server that makes the job just before the deadline answers after it: the answer is still
    // read, for a while, so that the job does not wait in its queue for a document that never
    // comes.
    connection.setDeadline(deadline + LateJobGrace);
    progress.creatingJob();
    const int id = library.cupsCreateJob(http, printer, JobTitle, 0, nullptr);
    const bool late = Clock::now() >= deadline;
    if (id != 0) {
        connection.noteAnswer();
        progress.jobMade(id, printer);
    }
    if (id == 0) {
        if (late) {
            return failure(SendOperation, messages::notInTime());
        }
        if (library.httpError(http) == 0 &&
            library.cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE) {
            return failure(SendOperation,
                           QStringLiteral("The print server answered without making a job."));
        }
        return refused(SendOperation, connection, printer, false);
    }
    if (late) {
        static_cast<void>(cancelJob(printer, id));
        return failure(SendOperation, messages::notInTime());
    }
    connection.setDeadline(deadline);
    // cupsFinishDocument can pass on an earlier success when the answer never came, so the
    // connection itself must be sound too.
    if (library.cupsStartDocument(http, printer, id, JobTitle, CUPS_FORMAT_PDF, 1) ==
            HTTP_STATUS_CONTINUE &&
        library.cupsWriteRequestData(http, document->constData(),
                                     static_cast<std::size_t>(document->size())) ==
            HTTP_STATUS_CONTINUE &&
        library.cupsFinishDocument(http, printer) <= IPP_STATUS_OK_EVENTS_COMPLETE &&
        library.httpError(http) == 0 && !connection.timedOut()) {
        progress.sent();
        return Status::success();
    }
    Status status = refused(SendOperation, connection, printer, true);
    // The document may have reached the server all the same, and the job printed: then the print
    // did not fail.
    if (cancelJob(printer, id) == JobEnd::Completed) {
        progress.sent();
        return Status::success();
    }
    return status;
}

} // namespace korvel
