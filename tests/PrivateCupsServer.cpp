/*
 * Runs a private cupsd as a child process out of a temporary directory and drives it over a local
 * socket, partly with the CUPS command-line tools and partly through libcups. Construction just
 * points the environment at the socket; the first start() writes the directory's contents,
 * launches cupsd and polls until it answers a request, and the printer and job methods need that
 * to have happened. The scheduler's configuration is text built from the user requirement and the
 * loopback port, so changing these means stopping cupsd, rewriting its files and starting it
 * again. Printed documents land in a file in the same directory, to which the printer's device URI
 * points.
 */
#include "PrivateCupsServer.h"

#include "ProcessTesting.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cups/cups.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace korvel::test {

namespace {

// Limits one run of a client tool such as lpadmin; runProgram kills a tool that takes longer.
constexpr int CommandTimeoutMs = 30'000;
constexpr int StartTimeoutMs = 30'000;
constexpr int StopTimeoutMs = 15'000;
// The pause between two attempts to reach a starting cupsd, spent waiting for its exit so that an
// early death is noticed at once.
constexpr int PollIntervalMs = 50;
// Bounds a single connect, so that the loop in start() comes back to check its own deadline.
constexpr int ConnectTimeoutMs = 1000;

// Relative to the temporary directory. The Listen line, CUPS_SERVER, the tools' -h option and the
// direct connections must all agree on it.
const QString SocketName = QStringLiteral("cups.sock");

// cupsd as root runs filters as lp, which must get through the directory to the spool files.
constexpr mode_t RootDirectoryMode = S_IRWXU | S_IXGRP;

// Takes PDF as it is: gziptoany copies a document that is not compressed unchanged.
constexpr const char* PrinterDescription = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "KORVEL.PPD"
*Manufacturer: "Korvel"
*Product: "(Korvel Test Printer)"
*ModelName: "Korvel Test Printer"
*ShortNickName: "Korvel Test Printer"
*NickName: "Korvel Test Printer"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter: "application/pdf 0 gziptoany"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A5
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageSize A5/A5: "<</PageSize[420 595]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A5
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageRegion A5/A5: "<</PageSize[420 595]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A5
*ImageableArea A4/A4: "18 18 577 824"
*ImageableArea A5/A5: "18 18 402 577"
*DefaultPaperDimension: A5
*PaperDimension A4/A4: "595 842"
*PaperDimension A5/A5: "420 595"
)ppd";

// Deleters for unique_ptr, which skips them for a null pointer: a failed connect or request needs
// no clean-up.
struct HttpClose {
    void operator()(http_t* http) const { httpClose(http); }
};
struct IppDelete {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};

// The flush brings a write error, such as a full disk, out here instead of losing it when the
// QFile closes. Empty contents succeed as well, as 0 bytes written equals size 0, and leave an
// empty file; clearOutput() relies on that.
[[nodiscard]] bool writeFile(const QString& fileName, const QByteArray& contents) {
    QFile file{fileName};
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(contents) == contents.size() && file.flush();
}

// Gives the end of a log for a failure message, or an empty string if the file cannot be opened. A
// final newline counts as one more, empty piece: "a\nb\nc\n" splits into four, so asking for 2
// gives "c\n".
[[nodiscard]] QString tail(const QString& fileName, int lines) {
    QFile file{fileName};
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QStringList all = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // With fewer pieces than asked for the difference is negative, and the clamp to 0 returns the
    // whole text.
    return all.mid(std::max<qsizetype>(0, all.size() - lines)).join(QLatin1Char('\n'));
}

} // namespace

// Nothing is started or written here. The variables hold for the whole process and are inherited
// by the tools and programs it starts afterwards.
PrivateCupsServer::PrivateCupsServer() {
    qputenv("CUPS_SERVER", path(SocketName).toLocal8Bit());
    // Client configuration (client.conf, lpoptions) comes from these empty places only, so a
    // default printer chosen with lpoptions by whoever runs the tests does not apply.
    qputenv("CUPS_SERVERROOT", path(QStringLiteral("etc")).toLocal8Bit());
    qputenv("HOME", path(QStringLiteral("home")).toLocal8Bit());
    // Either variable would name a default destination that takes precedence over the scheduler's
    // own default.
    qunsetenv("LPDEST");
    qunsetenv("PRINTER");
}

// Stops cupsd while its directory still exists, since m_dir is removed later, with the members. A
// destructor has no way to return the status, so it is dropped.
PrivateCupsServer::~PrivateCupsServer() {
    static_cast<void>(stop());
}

QString PrivateCupsServer::path(const QString& name) const {
    return QDir{m_dir.path()}.filePath(name);
}

Status PrivateCupsServer::failure(const QString& operation, const QString& reason) const {
    return Status::failure(operation.toStdString(), reason.toStdString());
}

// Called by start() until it succeeds once. Directories come first, because the files written
// afterwards go into them.
Status PrivateCupsServer::prepareDirectory() {
    const QString operation = QStringLiteral("prepare the scheduler's directory");
    if (!m_dir.isValid()) {
        return failure(operation, m_dir.errorString());
    }
    // Counted in bytes of the local encoding, not characters. The comparison is >= because
    // sun_path must also hold the terminating null: with Linux's 108 bytes, a path of 107 still
    // fits and one of 108 is refused.
    if (path(SocketName).toLocal8Bit().size() >=
        static_cast<qsizetype>(sizeof(sockaddr_un{}.sun_path))) {
        return failure(operation, QStringLiteral("%1 is too long a path for a local socket; set "
                                                 "TMPDIR to a shorter directory")
                                      .arg(path(SocketName)));
    }
    // mkpath makes missing parents too, so "spool/tmp" also creates the spool directory that
    // RequestRoot names.
    for (const char* directory : {"etc", "spool/tmp", "cache", "state", "log", "output", "home"}) {
        if (!QDir{m_dir.path()}.mkpath(QString::fromLatin1(directory))) {
            return failure(operation, QStringLiteral("cannot make %1").arg(path(directory)));
        }
    }
    // Without root, cupsd and its filters run as the same user as the test, and the owner's rights
    // are enough. As root, the directory goes to group lp with mode 0710: the group can pass
    // through it but not list it.
    if (geteuid() == 0) {
        const group* lp = getgrnam("lp");
        const QByteArray root = m_dir.path().toLocal8Bit();
        if (lp == nullptr || chown(root.constData(), 0, lp->gr_gid) != 0 ||
            chmod(root.constData(), RootDirectoryMode) != 0) {
            return failure(operation,
                           QStringLiteral("cannot open %1 to the lp group").arg(m_dir.path()));
        }
    }

    if (!writeFile(path(QStringLiteral("etc/cupsd.conf")), schedulerConfiguration())) {
        return failure(operation, QStringLiteral("cannot write the configuration"));
    }
    if (!writeFile(path(QStringLiteral("etc/cups-files.conf")), filesConfiguration()) ||
        !writeFile(path(QStringLiteral("korvel-test.ppd")), PrinterDescription)) {
        return failure(operation, QStringLiteral("cannot write the configuration"));
    }
    // Since CUPS 2.4.17 the scheduler opens a file: device without creating or truncating it.
    return clearOutput();
}

// The eight values go into a single arg() call, which replaces them in one pass, so a percent sign
// in a path is not taken for a placeholder. FileDevice Yes is what lets addPrinter() use a file:
// device.
QByteArray PrivateCupsServer::filesConfiguration() const {
    const QString cupsFilesConf =
        QStringLiteral(R"(ServerRoot %1
RequestRoot %2
TempDir %3
CacheDir %4
StateDir %5
AccessLog %6/access_log
ErrorLog %6/error_log
PageLog %6/page_log
Printcap %5/printcap
ServerBin %7
DataDir %8
DocumentRoot %8/doc-root
FileDevice Yes
)")
            .arg(path(QStringLiteral("etc")), path(QStringLiteral("spool")),
                 path(QStringLiteral("spool/tmp")), path(QStringLiteral("cache")),
                 path(QStringLiteral("state")), path(QStringLiteral("log")),
                 QStringLiteral(KORVEL_CUPS_SERVERBIN), QStringLiteral(KORVEL_CUPS_DATADIR));
    return cupsFilesConf.toLocal8Bit();
}

// Reads m_requireUser and m_loopbackPort, so both must be set before the result is written to
// cupsd.conf.
QByteArray PrivateCupsServer::schedulerConfiguration() const {
    // With a user required, making a job takes a name and password; the test's own requests
    // stay open.
    const QString jobs = m_requireUser ? QStringLiteral(R"(<Policy default>
  <Limit Create-Job Print-Job Send-Document>
    AuthType Basic
    Require valid-user
    Order deny,allow
  </Limit>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
)")
                                       : QStringLiteral(R"(<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
)");
    // A client on the local socket is known by its process's user and never asked for a
    // password; one over the network is. With a user required the scheduler also listens on a
    // loopback port, where it asks as a remote server does.
    const QString loopback = m_loopbackPort > 0
                                 ? QStringLiteral("Listen 127.0.0.1:%1\n").arg(m_loopbackPort)
                                 : QString{};
    // The loopback line, %3, brings its own newline; when it is empty, "Browsing No" simply
    // follows the first Listen line. PreserveJobHistory keeps finished jobs known to the
    // scheduler, which jobCounts() needs to count the completed ones. MaxLogSize 0 turns log
    // rotation off, so error_log stays whole for tail().
    return QStringLiteral(R"(Listen %1
%3Browsing No
BrowseLocalProtocols none
DefaultShared No
WebInterface No
LogLevel info
MaxLogSize 0
PreserveJobHistory Yes
%2)")
        .arg(path(SocketName), jobs, loopback)
        .toLocal8Bit();
}

// An unchanged setting returns at once, without starting a scheduler that is not running.
// Otherwise the order matters: the port is chosen before the configuration that names it is
// written, and cupsd is down while its files change.
Status PrivateCupsServer::setRequireUser(bool require) {
    if (require == m_requireUser) {
        return Status::success();
    }
    m_requireUser = require;
    m_loopbackPort = 0;
    if (require) {
        // A port free now: the kernel picks it, and the scheduler binds it a moment later.
        const int probe = socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0 from the zeroed structure, which asks the kernel to choose; getsockname
        // then overwrites the address with the choice.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (probe < 0 || bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (probe >= 0) {
                close(probe);
            }
            return failure(QStringLiteral("find a loopback port"),
                           QString::fromLocal8Bit(std::strerror(errno)));
        }
        // The port comes in network byte order: 8080 is stored as the bytes 1F 90, which a
        // little-endian machine would read as 36895 without the conversion.
        m_loopbackPort = ntohs(address.sin_port);
        // Closed before cupsd starts, as the scheduler has to bind the same port itself.
        close(probe);
    }
    if (Status status = stop(); !status.ok()) {
        return status;
    }
    // Before the first start there is no etc directory to write to; start() then prepares it,
    // using the values set above.
    if (m_prepared &&
        (!writeFile(path(QStringLiteral("etc/cupsd.conf")), schedulerConfiguration()) ||
         !writeFile(path(QStringLiteral("etc/cups-files.conf")), filesConfiguration()))) {
        return failure(QStringLiteral("configure cupsd"),
                       QStringLiteral("cannot write the configuration"));
    }
    return start();
}

// Calling it while cupsd runs does nothing. After a stop() it launches cupsd again on the same
// directory, so the files there carry over.
Status PrivateCupsServer::start() {
    const QString operation = QStringLiteral("start cupsd");
    if (m_cupsd != nullptr && m_cupsd->state() != QProcess::NotRunning) {
        return Status::success();
    }
    if (!m_prepared) {
        if (Status status = prepareDirectory(); !status.ok()) {
            return status;
        }
        // Set after success alone, so that a failed preparation is tried again by the next
        // start().
        m_prepared = true;
    }
    const QString program = QStringLiteral(KORVEL_CUPSD);
    if (!QFileInfo{program}.isExecutable()) {
        return failure(
            operation,
            QStringLiteral("%1 is not installed (Debian package cups-daemon)").arg(program));
    }

    m_cupsd = std::make_unique<QProcess>();
    m_cupsd->setProgram(program);
    // With -f cupsd stays in the foreground and remains the child that QProcess watches; detached,
    // it would look as if it had exited. -c and -s replace the system's two configuration files.
    m_cupsd->setArguments({QStringLiteral("-f"), QStringLiteral("-c"),
                           path(QStringLiteral("etc/cupsd.conf")), QStringLiteral("-s"),
                           path(QStringLiteral("etc/cups-files.conf"))});
    const QString output = path(QStringLiteral("log/cupsd-output"));
    // Append keeps the output of earlier runs across restarts.
    m_cupsd->setStandardOutputFile(output, QIODevice::Append);
    m_cupsd->setStandardErrorFile(output, QIODevice::Append);
    // Should the test process die without cleaning up, the scheduler goes with it.
    m_cupsd->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_cupsd->start();
    if (!m_cupsd->waitForStarted(StartTimeoutMs)) {
        return failure(operation, m_cupsd->errorString());
    }

    const QDeadlineTimer deadline{StartTimeoutMs};
    // A started process is not yet listening, so readiness is judged by a real answer.
    while (!answers()) {
        m_cupsd->waitForFinished(PollIntervalMs);
        if (m_cupsd->state() == QProcess::NotRunning) {
            // The status fills %1 first; both log ends then go in together, so that a "%3" inside
            // the first is left as it is.
            return failure(operation, QStringLiteral("cupsd exited with status %1:\n%2\n%3")
                                          .arg(m_cupsd->exitCode())
                                          .arg(tail(output, 20),
                                               tail(path(QStringLiteral("log/error_log")), 20)));
        }
        // The process is stopped here because a later start() would otherwise find it running and
        // report success without waiting for an answer.
        if (deadline.hasExpired()) {
            static_cast<void>(stop());
            return failure(operation, QStringLiteral("cupsd did not answer within %1 ms:\n%2")
                                          .arg(StartTimeoutMs)
                                          .arg(tail(path(QStringLiteral("log/error_log")), 20)));
        }
    }
    return Status::success();
}

// Asks with SIGTERM, then kills. Having to kill is reported as a failure although the process has
// been dealt with, so a test learns that cupsd did not shut down in time. With nothing running it
// succeeds.
Status PrivateCupsServer::stop() {
    if (m_cupsd == nullptr || m_cupsd->state() == QProcess::NotRunning) {
        m_cupsd.reset();
        return Status::success();
    }
    m_cupsd->terminate();
    if (m_cupsd->waitForFinished(StopTimeoutMs)) {
        m_cupsd.reset();
        return Status::success();
    }
    m_cupsd->kill();
    m_cupsd->waitForFinished(StopTimeoutMs);
    m_cupsd.reset();
    return failure(QStringLiteral("stop cupsd"),
                   QStringLiteral("cupsd did not end on SIGTERM within %1 ms and was killed")
                       .arg(StopTimeoutMs));
}

// Any IPP response counts, even one with an error status: before a printer is added there is no
// default to report, yet the scheduler is plainly up.
bool PrivateCupsServer::answers() const {
    const QByteArray socket = path(SocketName).toLocal8Bit();
    const std::unique_ptr<http_t, HttpClose> http{httpConnect2(socket.constData(), 0, nullptr,
                                                               AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1,
                                                               ConnectTimeoutMs, nullptr)};
    if (http == nullptr) {
        return false;
    }
    // cupsDoRequest frees the request itself; the response alone is left to own here.
    const std::unique_ptr<ipp_t, IppDelete> response{
        cupsDoRequest(http.get(), ippNewRequest(IPP_OP_CUPS_GET_DEFAULT), "/")};
    return response != nullptr;
}

// Puts -h and the private socket ahead of the caller's arguments. The channels are merged so that
// a failing tool's error text ends up in the returned status.
Status PrivateCupsServer::runClient(const QString& program, const QStringList& arguments) const {
    const ToolRun run =
        runProgram(program, QStringList{QStringLiteral("-h"), path(SocketName)} + arguments,
                   CommandTimeoutMs, QProcess::MergedChannels);
    if (!run.ok) {
        return failure(program, run.failure);
    }
    return Status::success();
}

// Runs lpadmin once to define the printer and, if asked, a second time to make it the default.
// Passing false does not take away a default set earlier.
Status PrivateCupsServer::addPrinter(bool makeDefault) {
    const QString lpadmin = QStringLiteral(KORVEL_LPADMIN);
    if (Status status = runClient(
            lpadmin, {QStringLiteral("-p"), QString::fromLatin1(PrinterName), QStringLiteral("-E"),
                      QStringLiteral("-v"), QStringLiteral("file://") + outputPath(),
                      QStringLiteral("-P"), path(QStringLiteral("korvel-test.ppd"))});
        !status.ok() || !makeDefault) {
        return status;
    }
    return runClient(lpadmin, {QStringLiteral("-d"), QString::fromLatin1(PrinterName)});
}

Status PrivateCupsServer::removePrinter() {
    return runClient(QStringLiteral(KORVEL_LPADMIN),
                     {QStringLiteral("-x"), QString::fromLatin1(PrinterName)});
}

Status PrivateCupsServer::setAccepting(bool accepting) {
    if (accepting) {
        return runClient(QStringLiteral(KORVEL_CUPSACCEPT), {QString::fromLatin1(PrinterName)});
    }
    // -r gives the reason that the scheduler shows for the closed queue.
    return runClient(QStringLiteral(KORVEL_CUPSREJECT),
                     {QStringLiteral("-r"), QStringLiteral("Closed by the test"),
                      QString::fromLatin1(PrinterName)});
}

Status PrivateCupsServer::setStarted(bool started) {
    // fromLatin1 rather than QStringLiteral, which takes a literal and not a choice between two.
    return runClient(QString::fromLatin1(started ? KORVEL_CUPSENABLE : KORVEL_CUPSDISABLE),
                     {QString::fromLatin1(PrinterName)});
}

// On failure counts is left as the caller passed it.
Status PrivateCupsServer::jobCounts(JobCounts& counts) const {
    const QString operation = QStringLiteral("count the scheduler's jobs");
    const QByteArray socket = path(SocketName).toLocal8Bit();
    const std::unique_ptr<http_t, HttpClose> http{httpConnect2(socket.constData(), 0, nullptr,
                                                               AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1,
                                                               ConnectTimeoutMs, nullptr)};
    if (http == nullptr) {
        return failure(operation, QStringLiteral("the scheduler cannot be reached"));
    }
    cups_job_t* jobs = nullptr;
    // The null name means all printers and the 0 means all users' jobs, not just those of the user
    // running the test. An empty queue gives 0; -1 signals an error.
    const int count = cupsGetJobs2(http.get(), &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    if (count < 0) {
        return failure(operation, QString::fromUtf8(cupsLastErrorString()));
    }
    // Starts from zero, so a structure reused between calls does not add up.
    counts = {};
    for (int i = 0; i < count; ++i) {
        if (jobs[i].state == IPP_JSTATE_COMPLETED) {
            ++counts.completed;
        } else {
            // Cancelled jobs are counted twice on purpose, as cancelled is a part of other. Two
            // completed jobs, one cancelled and one pending give completed 2, other 2 and
            // cancelled 1, with total() 4.
            ++counts.other;
            counts.cancelled += jobs[i].state == IPP_JSTATE_CANCELED ? 1 : 0;
        }
    }
    // The array was allocated by cupsGetJobs2 and is freed with the count it returned.
    cupsFreeJobs(count, jobs);
    return Status::success();
}

QByteArray PrivateCupsServer::socketPath() const {
    return path(SocketName).toLocal8Bit();
}

// Also the target of the printer's device URI, so addPrinter() and the tests' reading depend on
// the same path.
QString PrivateCupsServer::outputPath() const {
    return path(QStringLiteral("output/printed"));
}

Status PrivateCupsServer::clearOutput() const {
    if (!writeFile(outputPath(), {})) {
        return failure(QStringLiteral("clear the printer's output"),
                       QStringLiteral("cannot empty %1").arg(outputPath()));
    }
    return Status::success();
}

} // namespace korvel::test
