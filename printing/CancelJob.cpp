/*
 * Asks the server to cancel a job and, only when it refuses because the job's state does not allow
 * it, reads that state back over the same connection. An answer that is late or unclear ends as
 * Unknown.
 */
#include "CancelJob.h"

#include <QByteArray>

namespace korvel::cupsclient {

JobEnd cancelJob(const char* printer, int id, milliseconds within) {
    const CupsLibrary& library = cups();
    // One deadline covers both requests: with 500 ms, a cancel that takes 300 leaves 200 for the
    // question about the state.
    const Connection cancel = connect(Clock::now() + within, within);
    if (cancel.http == nullptr) {
        return JobEnd::Unknown;
    }
    const ipp_status_t cancelled = library.cupsCancelJob2(cancel.http.get(), printer, id, 0);
    if (cancelled <= IPP_STATUS_OK_EVENTS_COMPLETE && !cancel.timedOut()) {
        return JobEnd::Cancelled;
    }
    if (cancelled != IPP_STATUS_ERROR_NOT_POSSIBLE || cancel.timedOut()) {
        return JobEnd::Unknown;
    }
    ipp_t* request = library.ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const QByteArray uri = "ipp://localhost/jobs/" + QByteArray::number(id);
    library.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr,
                         uri.constData());
    library.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                         nullptr, "job-state");
    // cupsDoRequest takes the request and frees it.
    const std::unique_ptr<ipp_t, IppFree> answer{
        library.cupsDoRequest(cancel.http.get(), request, "/")};
    if (answer == nullptr || cancel.timedOut()) {
        return JobEnd::Unknown;
    }
    // An answer that carries an error has no job-state, so the null check turns it into Unknown.
    ipp_attribute_t* state = library.ippFindAttribute(answer.get(), "job-state", IPP_TAG_ENUM);
    return state != nullptr && library.ippGetInteger(state, 0) == IPP_JSTATE_COMPLETED
               ? JobEnd::Completed
               : JobEnd::Unknown;
}

} // namespace korvel::cupsclient
