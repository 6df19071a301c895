#include "Connection.h"

#include <algorithm>

namespace korvel::cupsclient {

const char* declinePassword(const char* /*prompt*/, http_t* /*http*/, const char* /*method*/,
                            const char* /*resource*/, void* /*data*/) {
    return nullptr;
}

namespace {

// libcups calls this when the server has been silent for the connection's whole timeout; waiting
// goes on until the deadline. Its IPP reader waits that timeout for each part of an answer and
// never calls this, so the timeout is the connection's whole time: the watchdog ends every wait
// at the deadline instead.
int beforeDeadline(http_t* /*http*/, void* deadline) {
    return Clock::now() < *static_cast<const Clock::time_point*>(deadline) ? 1 : 0;
}

} // namespace

Connection connect(Clock::time_point deadline, milliseconds longest) {
    const CupsLibrary& library = cups();
    Connection connection;
    connection.deadline = std::make_unique<Clock::time_point>(deadline);
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    connection.http.reset(library.httpConnect2(
        library.cupsServer(), library.ippPort(), nullptr, AF_UNSPEC, library.cupsEncryption(), 1,
        static_cast<int>(std::clamp(left, milliseconds{1}, deadlines::Connect).count()), nullptr));
    if (connection.http != nullptr) {
        library.httpSetTimeout(connection.http.get(),
                               std::chrono::duration<double>(longest).count(), beforeDeadline,
                               connection.deadline.get());
        connection.watchdog =
            std::make_unique<Watchdog>(library.httpGetFd(connection.http.get()), deadline);
    }
    return connection;
}

} // namespace korvel::cupsclient
