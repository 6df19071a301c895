#include "runtime/CupsPrinter.h"

#include <QBuffer>
#include <QByteArray>
#include <QFontMetricsF>
#include <QLocale>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cups/cups.h>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/socket.h>

namespace korvel {

namespace {

using std::chrono::milliseconds;

// A print gives up when the server stays silent this long in one wait (libcups waits twice on a
// request that gets no answer), so a server that accepts and never answers freezes the window
// for about two seconds at most; a slow server that keeps answering still prints.
constexpr milliseconds PrintSilence{1000};
// Cancelling a job that was only half sent, on a connection of its own.
constexpr milliseconds CancelSilence{500};
constexpr milliseconds ConnectTimeout{1000};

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
    decltype(&::cupsEncryption) cupsEncryption;
    decltype(&::cupsFinishDocument) cupsFinishDocument;
    decltype(&::cupsFreeDestInfo) cupsFreeDestInfo;
    decltype(&::cupsFreeDests) cupsFreeDests;
    decltype(&::cupsGetDestMediaDefault) cupsGetDestMediaDefault;
    decltype(&::cupsGetNamedDest) cupsGetNamedDest;
    decltype(&::cupsLastError) cupsLastError;
    decltype(&::cupsLastErrorString) cupsLastErrorString;
    decltype(&::cupsServer) cupsServer;
    decltype(&::cupsStartDocument) cupsStartDocument;
    decltype(&::cupsWriteRequestData) cupsWriteRequestData;
    decltype(&::httpClose) httpClose;
    decltype(&::httpConnect2) httpConnect2;
    decltype(&::httpError) httpError;
    decltype(&::httpSetTimeout) httpSetTimeout;
    decltype(&::ippErrorString) ippErrorString;
    decltype(&::ippPort) ippPort;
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
        KORVEL_RESOLVE(cupsStartDocument) && KORVEL_RESOLVE(cupsWriteRequestData) &&
        KORVEL_RESOLVE(httpClose) && KORVEL_RESOLVE(httpConnect2) && KORVEL_RESOLVE(httpError) &&
        KORVEL_RESOLVE(httpSetTimeout) && KORVEL_RESOLVE(ippErrorString) && KORVEL_RESOLVE(ippPort);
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

// A connection to the print server that gives up on connecting after ConnectTimeout and on any
// wait for the server after the given silence.
[[nodiscard]] std::unique_ptr<http_t, HttpClose> connect(milliseconds silence) {
    const CupsLibrary& library = cups();
    std::unique_ptr<http_t, HttpClose> http{library.httpConnect2(
        library.cupsServer(), library.ippPort(), nullptr, AF_UNSPEC, library.cupsEncryption(), 1,
        static_cast<int>(ConnectTimeout.count()), nullptr)};
    if (http != nullptr) {
        library.httpSetTimeout(http.get(), std::chrono::duration<double>(silence).count(), nullptr,
                               nullptr);
    }
    return http;
}

[[nodiscard]] Status failure(const char* operation, const QString& reason) {
    return Status::failure(operation, reason.toStdString(), Status::Severity::Recoverable);
}

[[nodiscard]] Status unreachable(const char* operation) {
    return failure(operation, QStringLiteral("The print server cannot be reached."));
}

[[nodiscard]] QString serverMessage() {
    const char* message = cups().cupsLastErrorString();
    return message != nullptr ? QString::fromUtf8(message)
                              : QString::fromUtf8(cups().ippErrorString(cups().cupsLastError()));
}

// True when the last request failed because the connection to the server is gone, rather than
// because the server answered with an error.
[[nodiscard]] bool connectionLost(http_t* http) {
    return cups().cupsLastError() == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE ||
           cups().httpError(http) != 0;
}

[[nodiscard]] Status refused(const char* operation, http_t* http, const char* printer) {
    if (connectionLost(http)) {
        return unreachable(operation);
    }
    return failure(operation, QStringLiteral("The printer \"%1\" refused the job: %2")
                                  .arg(QString::fromUtf8(printer), serverMessage()));
}

// The printer's default media, as the server reports it; the usual size for the locale when the
// server names none.
[[nodiscard]] QPageLayout defaultPageLayout(http_t* http, cups_dest_t* printer) {
    const std::unique_ptr<cups_dinfo_t, DestInfoFree> info{cups().cupsCopyDestInfo(http, printer)};
    cups_size_t media{};
    if (info != nullptr &&
        cups().cupsGetDestMediaDefault(http, printer, info.get(), CUPS_MEDIA_FLAGS_DEFAULT,
                                       &media) != 0 &&
        media.width > 0 && media.length > 0) {
        // cups_size_t is in hundredths of millimetres.
        constexpr qreal PerMillimetre = 100.0;
        const QPageSize size{QSizeF(media.width / PerMillimetre, media.length / PerMillimetre),
                             QPageSize::Millimeter};
        const QMarginsF margins{media.left / PerMillimetre, media.top / PerMillimetre,
                                media.right / PerMillimetre, media.bottom / PerMillimetre};
        return QPageLayout{size, QPageLayout::Portrait, margins, QPageLayout::Millimeter};
    }
    const auto fallback = QLocale().measurementSystem() == QLocale::ImperialUSSystem
                              ? QPageSize::Letter
                              : QPageSize::A4;
    return QPageLayout{QPageSize{fallback}, QPageLayout::Portrait, QMarginsF{}};
}

// One page in PDF holding one empty line at the top of its printable area.
[[nodiscard]] bool renderEmptyLine(const QPageLayout& layout, QByteArray& document) {
    QBuffer buffer{&document};
    if (!buffer.open(QIODevice::WriteOnly)) {
        return false;
    }
    QPdfWriter writer{&buffer};
    writer.setCreator(QString::fromUtf8(JobTitle));
    writer.setTitle(QString::fromUtf8(JobTitle));
    if (!writer.setPageLayout(layout)) {
        return false;
    }
    QPainter painter;
    if (!painter.begin(&writer)) {
        return false;
    }
    // The line sits at the top of the printable area; being empty, it leaves no mark.
    const QFontMetricsF metrics{painter.font(), &writer};
    painter.drawText(QPointF{0.0, metrics.ascent()}, QString{});
    return painter.end();
}

} // namespace

struct CupsPrinter::Job {
    std::unique_ptr<http_t, HttpClose> http;
    std::unique_ptr<cups_dest_t, DestFree> printer;
    QByteArray document;
};

CupsPrinter::CupsPrinter() = default;
CupsPrinter::~CupsPrinter() = default;

Status CupsPrinter::printEmptyLine() {
    // A document that was prepared and never sent is dropped.
    m_job.reset();

    if (loadCups() == nullptr) {
        return failure(PrepareOperation,
                       QStringLiteral("Printing is not available: the CUPS library (libcups2) is "
                                      "not installed."));
    }

    auto job = std::make_unique<Job>();
    // The default connection of libcups can block for a long while on an absent or silent
    // server; this one carries every request of this print and gives up on a silent one.
    job->http = connect(PrintSilence);
    if (job->http == nullptr) {
        return unreachable(PrepareOperation);
    }

    job->printer.reset(cups().cupsGetNamedDest(job->http.get(), nullptr, nullptr));
    if (job->printer == nullptr) {
        if (connectionLost(job->http.get())) {
            return unreachable(PrepareOperation);
        }
        if (cups().cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND ||
            cups().cupsLastError() == IPP_STATUS_OK) {
            return failure(PrepareOperation, QStringLiteral("No default printer is set up."));
        }
        return failure(
            PrepareOperation,
            QStringLiteral("The print server named no default printer: %1").arg(serverMessage()));
    }

    const QPageLayout layout = defaultPageLayout(job->http.get(), job->printer.get());
    if (!renderEmptyLine(layout, job->document)) {
        return failure(PrepareOperation, QStringLiteral("The page could not be prepared."));
    }
    m_job = std::move(job);
    return Status::success();
}

Status CupsPrinter::endDocument() {
    if (m_job == nullptr) {
        return Status::success();
    }
    // The printer is released whatever happens to the job.
    const std::unique_ptr<Job> job = std::move(m_job);
    http_t* http = job->http.get();
    const char* printer = job->printer->name;

    const CupsLibrary& library = cups();
    const int id = library.cupsCreateJob(http, printer, JobTitle, 0, nullptr);
    if (id == 0) {
        return refused(SendOperation, http, printer);
    }
    if (library.cupsStartDocument(http, printer, id, JobTitle, CUPS_FORMAT_PDF, 1) ==
            HTTP_STATUS_CONTINUE &&
        library.cupsWriteRequestData(http, job->document.constData(),
                                     static_cast<std::size_t>(job->document.size())) ==
            HTTP_STATUS_CONTINUE &&
        library.cupsFinishDocument(http, printer) <= IPP_STATUS_OK_EVENTS_COMPLETE) {
        return Status::success();
    }
    Status status = refused(SendOperation, http, printer);
    // No job is left half sent. The print's own connection may be the one that failed, so the
    // cancel goes over a fresh one; should that fail too, the server aborts the job once its
    // MultipleOperationTimeout has passed.
    if (const auto cancel = connect(CancelSilence); cancel != nullptr) {
        static_cast<void>(library.cupsCancelJob2(cancel.get(), printer, id, 0));
    }
    return status;
}

} // namespace korvel
