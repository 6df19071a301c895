#pragma once

#include "Connection.h"
#include "Deadlines.h"

namespace korvel::cupsclient {

enum class JobEnd { Cancelled, Completed, Unknown };

// No job is left half sent. The print's own connection may be the one that failed, so the cancel
// goes over a fresh one; should that fail too, the server aborts the job once its
// MultipleOperationTimeout has passed. A job the server has already completed cannot be
// cancelled; that is asked about, so that a print that went through is not reported as failed.
[[nodiscard]] JobEnd cancelJob(const char* printer, int id,
                               milliseconds within = deadlines::Cancel);

} // namespace korvel::cupsclient
