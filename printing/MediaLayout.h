#pragma once

#include <QPageLayout>
#include <cups/cups.h>

namespace korvel::cupsclient {

// The printer's default media, as the server reports it; the usual size for the locale when the
// server names none.
[[nodiscard]] QPageLayout defaultPageLayout(http_t* http, cups_dest_t* printer);

} // namespace korvel::cupsclient
