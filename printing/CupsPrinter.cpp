#include "printing/CupsPrinter.h"

#include "Deadlines.h"
#include "Messages.h"

#include <QByteArray>
#include <QLocale>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QSizeF>
#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <cups/cups.h>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace korvel {

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr milliseconds PrintDeadline = deadlines::Print;
constexpr milliseconds LateJobGrace = deadlines::LateJobGrace;
constexpr milliseconds CancelDeadline = deadlines::Cancel;
constexpr milliseconds ConnectTimeout = deadlines::Connect;

constexpr const char* PrepareOperation = "PrintEmptyLine";
constexpr const char* SendOperation = "Doc";
constexpr const char* JobTitle = "Korvel";

// libcups is loaded on the first print rather than with the program: it brings a chain of
// libraries (TLS, Kerberos, service discovery) that most sessions never use. The header gives
// the types; every function is taken from the library once it is loaded, and kept.
struct CupsLibrary {
    decltype(&::cupsCancelJob2) cupsCancelJob2;
    decltype(&::cupsCopyDestInfo) cupsCopyDestInfo;
    decltype(&::cupsCreateJob) cupsCreateJob;
    decltype(&::cupsDoRequest) cupsDoRequest;
    decltype(&::cupsEncryption) cupsEncryption;
    decltype(&::cupsFinishDocument) cupsFinishDocument;
    decltype(&::cupsFreeDestInfo) cupsFreeDestInfo;
    decltype(&::cupsFreeDests) cupsFreeDests;
    decltype(&::cupsGetDestMediaDefault) cupsGetDestMediaDefault;
    decltype(&::cupsGetNamedDest) cupsGetNamedDest;
    decltype(&::cupsGetOption) cupsGetOption;
    decltype(&::cupsLastError) cupsLastError;
    decltype(&::cupsLastErrorString) cupsLastErrorString;
    decltype(&::cupsServer) cupsServer;
    decltype(&::cupsSetServer) cupsSetServer;
    decltype(&::cupsSetPasswordCB2) cupsSetPasswordCB2;
    decltype(&::cupsStartDocument) cupsStartDocument;
    decltype(&::cupsWriteRequestData) cupsWriteRequestData;
    decltype(&::httpClose) httpClose;
    decltype(&::httpConnect2) httpConnect2;
    decltype(&::httpError) httpError;
    decltype(&::httpGetFd) httpGetFd;
    decltype(&::httpGetStatus) httpGetStatus;
    decltype(&::httpSetTimeout) httpSetTimeout;
    decltype(&::ippAddString) ippAddString;
    decltype(&::ippDelete) ippDelete;
    decltype(&::ippErrorString) ippErrorString;
    decltype(&::ippFindAttribute) ippFindAttribute;
    decltype(&::ippGetInteger) ippGetInteger;
    decltype(&::ippNewRequest) ippNewRequest;
    decltype(&::ippPort) ippPort;
    decltype(&::httpStatus) httpStatus;
    decltype(&::pwgMediaForPWG) pwgMediaForPWG;
};

constexpr const char* CupsSoname = "libcups.so.2";

template <typename Function>
[[nodiscard]] bool resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// Loads libcups on first use; null while it cannot be loaded, so that installing it later makes
// the next print work. Once loaded it stays for the life of the program.
[[nodiscard]] const CupsLibrary* loadCups() {
    static std::mutex mutex;
    static std::optional<CupsLibrary> loaded;
    const std::lock_guard lock{mutex};
    if (loaded) {
        return &*loaded;
    }
    void* library = dlopen(CupsSoname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return nullptr;
    }
    CupsLibrary functions{};
#define KORVEL_RESOLVE(name) resolve(library, #name, functions.name)
    const bool complete =
        KORVEL_RESOLVE(cupsCancelJob2) && KORVEL_RESOLVE(cupsCopyDestInfo) &&
        KORVEL_RESOLVE(cupsCreateJob) && KORVEL_RESOLVE(cupsEncryption) &&
        KORVEL_RESOLVE(cupsFinishDocument) && KORVEL_RESOLVE(cupsFreeDestInfo) &&
        KORVEL_RESOLVE(cupsFreeDests) && KORVEL_RESOLVE(cupsGetDestMediaDefault) &&
        KORVEL_RESOLVE(cupsGetNamedDest) && KORVEL_RESOLVE(cupsLastError) &&
        KORVEL_RESOLVE(cupsLastErrorString) && KORVEL_RESOLVE(cupsServer) &&
        KORVEL_RESOLVE(cupsSetPasswordCB2) && KORVEL_RESOLVE(cupsStartDocument) &&
        KORVEL_RESOLVE(cupsWriteRequestData) && KORVEL_RESOLVE(httpClose) &&
        KORVEL_RESOLVE(httpConnect2) && KORVEL_RESOLVE(httpError) && KORVEL_RESOLVE(httpGetFd) &&
        KORVEL_RESOLVE(httpGetStatus) && KORVEL_RESOLVE(httpSetTimeout) &&
        KORVEL_RESOLVE(ippErrorString) && KORVEL_RESOLVE(ippPort) && KORVEL_RESOLVE(httpStatus) &&
        KORVEL_RESOLVE(cupsGetOption) && KORVEL_RESOLVE(pwgMediaForPWG) &&
        KORVEL_RESOLVE(cupsDoRequest) && KORVEL_RESOLVE(ippAddString) &&
        KORVEL_RESOLVE(ippDelete) && KORVEL_RESOLVE(ippFindAttribute) &&
        KORVEL_RESOLVE(ippGetInteger) && KORVEL_RESOLVE(ippNewRequest) &&
        KORVEL_RESOLVE(cupsSetServer);
#undef KORVEL_RESOLVE
    if (!complete) {
        dlclose(library);
        return nullptr;
    }
    loaded = functions;
    return &*loaded;
}

// The loaded library; only called once a print has loaded it.
[[nodiscard]] const CupsLibrary& cups() {
    return *loadCups();
}

struct HttpClose {
    void operator()(http_t* http) const { cups().httpClose(http); }
};
struct DestFree {
    void operator()(cups_dest_t* dest) const { cups().cupsFreeDests(1, dest); }
};
struct DestInfoFree {
    void operator()(cups_dinfo_t* info) const { cups().cupsFreeDestInfo(info); }
};
struct IppFree {
    void operator()(ipp_t* ipp) const { cups().ippDelete(ipp); }
};

// libcups asks for a password on the terminal the program was started from, which would freeze
// the window; Korvel has no way to ask for one, so it declines every request for a password.
const char* declinePassword(const char* /*prompt*/, http_t* /*http*/, const char* /*method*/,
                            const char* /*resource*/, void* /*data*/) {
    return nullptr;
}

// libcups calls this when the server has been silent for the connection's whole timeout; waiting
// goes on until the deadline. Its IPP reader waits that timeout for each part of an answer and
// never calls this, so the timeout is the connection's whole time: the watchdog ends every wait
// at the deadline instead.
int beforeDeadline(http_t* /*http*/, void* deadline) {
    return Clock::now() < *static_cast<const Clock::time_point*>(deadline) ? 1 : 0;
}

// Shuts a connection's socket at a deadline, whatever the server sends meanwhile: the waits of
// libcups only see silence, so a server that trickles or talks without end would keep it reading,
// and its answer growing, for as long as the server likes. The socket is shut through a
// descriptor of its own, so that no other file can ever be hit once libcups closes the socket.
class Watchdog {
public:
    Watchdog(int socket, Clock::time_point deadline) : m_socket(dup(socket)), m_deadline(deadline) {
        if (m_socket >= 0) {
            m_thread = std::jthread{[this](const std::stop_token& stop) { watch(stop); }};
        }
    }
    ~Watchdog() {
        if (m_thread.joinable()) {
            m_thread.request_stop();
            m_thread.join();
        }
        if (m_socket >= 0) {
            close(m_socket);
        }
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // A deadline not yet reached can be moved, later or earlier.
    void setDeadline(Clock::time_point deadline) {
        {
            const std::lock_guard lock{m_mutex};
            m_deadline = deadline;
        }
        m_moved.notify_all();
    }

    [[nodiscard]] bool fired() const { return m_fired; }

private:
    void watch(const std::stop_token& stop) {
        std::unique_lock lock{m_mutex};
        while (!stop.stop_requested()) {
            const Clock::time_point deadline = m_deadline;
            if (Clock::now() >= deadline) {
                m_fired = true;
                shutdown(m_socket, SHUT_RDWR);
                return;
            }
            static_cast<void>(
                m_moved.wait_until(lock, stop, deadline, [&] { return m_deadline != deadline; }));
        }
    }

    int m_socket;
    std::mutex m_mutex;
    std::condition_variable_any m_moved;
    Clock::time_point m_deadline;
    std::atomic<bool> m_fired{false};
    std::jthread m_thread;
};

// A connection to the print server that gives up at the deadline, silent server or not.
struct Connection {
    std::unique_ptr<http_t, HttpClose> http;
    std::unique_ptr<Clock::time_point> deadline;
    std::unique_ptr<Watchdog> watchdog;
    // Whether the server has answered a request in full over this connection, and when last.
    bool answered = false;
    Clock::time_point lastAnswer;

    void noteAnswer() {
        answered = true;
        lastAnswer = Clock::now();
    }
    // A server that answered each request in time and then says nothing for longer than any of
    // its answers took has stopped answering; one still answering is only slow.
    [[nodiscard]] bool stoppedAnswering() const {
        return answered && Clock::now() - lastAnswer > deadlines::StoppedAnswering;
    }

    [[nodiscard]] bool timedOut() const {
        return (watchdog != nullptr && watchdog->fired()) || Clock::now() >= *deadline;
    }
    void setDeadline(Clock::time_point moved) {
        *deadline = moved;
        if (watchdog != nullptr) {
            watchdog->setDeadline(moved);
        }
    }
};

[[nodiscard]] Connection connect(Clock::time_point deadline, milliseconds longest) {
    const CupsLibrary& library = cups();
    Connection connection;
    connection.deadline = std::make_unique<Clock::time_point>(deadline);
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    connection.http.reset(library.httpConnect2(
        library.cupsServer(), library.ippPort(), nullptr, AF_UNSPEC, library.cupsEncryption(), 1,
        static_cast<int>(std::clamp(left, milliseconds{1}, ConnectTimeout).count()), nullptr));
    if (connection.http != nullptr) {
        library.httpSetTimeout(connection.http.get(),
                               std::chrono::duration<double>(longest).count(), beforeDeadline,
                               connection.deadline.get());
        connection.watchdog =
            std::make_unique<Watchdog>(library.httpGetFd(connection.http.get()), deadline);
    }
    return connection;
}

[[nodiscard]] Status failure(const char* operation, const QString& reason) {
    return Status::failure(operation, reason.toStdString(), Status::Severity::Recoverable);
}

[[nodiscard]] QString serverMessage() {
    const char* message = cups().cupsLastErrorString();
    return message != nullptr ? QString::fromUtf8(message)
                              : QString::fromUtf8(cups().ippErrorString(cups().cupsLastError()));
}

// The printer the environment names (LPDEST, else PRINTER), as libcups takes it.
[[nodiscard]] QString printerFromEnvironment() {
    const char* name = std::getenv("LPDEST");
    if (name == nullptr) {
        name = std::getenv("PRINTER");
        if (name != nullptr && std::strcmp(name, "lp") == 0) {
            name = nullptr;
        }
    }
    return name != nullptr ? QString::fromLocal8Bit(name) : QString{};
}

using messages::notInTime;
using messages::unreachable;

// Why a request over this connection failed, when the cause is the connection or the server as
// a whole rather than the printer: a password asked for, no answer in time, an HTTP error.
// jobTaken tells whether the server holds a job of this print.
[[nodiscard]] std::optional<QString> serverFault(const Connection& connection, bool jobTaken) {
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
            return unreachable();
        }
        if (connection.timedOut() && !(jobTaken && connection.stoppedAnswering())) {
            return notInTime();
        }
        return messages::wentAway();
    }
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

[[nodiscard]] Status refused(const char* operation, const Connection& connection,
                             const char* printer, bool jobTaken) {
    if (auto fault = serverFault(connection, jobTaken)) {
        return failure(operation, *fault);
    }
    return failure(operation, QStringLiteral("The printer \"%1\" refused the job: %2")
                                  .arg(QString::fromUtf8(printer), serverMessage()));
}

[[nodiscard]] QPageLayout pageLayout(double widthMm, double lengthMm, const QMarginsF& margins) {
    return QPageLayout{QPageSize{QSizeF(widthMm, lengthMm), QPageSize::Millimeter},
                       QPageLayout::Portrait, margins, QPageLayout::Millimeter};
}

// The printer's default media, as the server reports it; the usual size for the locale when the
// server names none. The printer's description, already at hand, names it mostly; asking the
// server for the media's margins takes three more requests, each another wait.
[[nodiscard]] QPageLayout defaultPageLayout(http_t* http, cups_dest_t* printer) {
    // Both in hundredths of millimetres.
    constexpr double PerMillimetre = 100.0;
    const CupsLibrary& library = cups();
    if (const char* name = library.cupsGetOption("media", printer->num_options, printer->options);
        name != nullptr) {
        if (const pwg_media_t* media = library.pwgMediaForPWG(name);
            media != nullptr && media->width > 0 && media->length > 0) {
            return pageLayout(media->width / PerMillimetre, media->length / PerMillimetre, {});
        }
    }
    const std::unique_ptr<cups_dinfo_t, DestInfoFree> info{library.cupsCopyDestInfo(http, printer)};
    cups_size_t media{};
    if (info != nullptr &&
        library.cupsGetDestMediaDefault(http, printer, info.get(), CUPS_MEDIA_FLAGS_DEFAULT,
                                        &media) != 0 &&
        media.width > 0 && media.length > 0) {
        return pageLayout(media.width / PerMillimetre, media.length / PerMillimetre,
                          QMarginsF{media.left / PerMillimetre, media.top / PerMillimetre,
                                    media.right / PerMillimetre, media.bottom / PerMillimetre});
    }
    const auto fallback = QLocale().measurementSystem() == QLocale::ImperialUSSystem
                              ? QPageSize::Letter
                              : QPageSize::A4;
    return QPageLayout{QPageSize{fallback}, QPageLayout::Portrait, QMarginsF{}};
}

enum class JobEnd { Cancelled, Completed, Unknown };

// No job is left half sent. The print's own connection may be the one that failed, so the cancel
// goes over a fresh one; should that fail too, the server aborts the job once its
// MultipleOperationTimeout has passed. A job the server has already completed cannot be
// cancelled; that is asked about, so that a print that went through is not reported as failed.
[[nodiscard]] JobEnd cancelJob(const char* printer, int id, milliseconds within = CancelDeadline) {
    const CupsLibrary& library = cups();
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
    ipp_attribute_t* state = library.ippFindAttribute(answer.get(), "job-state", IPP_TAG_ENUM);
    return state != nullptr && library.ippGetInteger(state, 0) == IPP_JSTATE_COMPLETED
               ? JobEnd::Completed
               : JobEnd::Unknown;
}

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
        return failure(PrepareOperation, unreachable());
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
        return failure(PrepareOperation, notInTime());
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
            return failure(SendOperation, notInTime());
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
        return failure(SendOperation, notInTime());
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
