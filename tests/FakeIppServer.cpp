/*
 * Plays a CUPS print server on a Unix socket and, by the chosen Behaviour, can go wrong at one
 * point of the exchange. start binds the socket and runs acceptConnections on a thread, which
 * gives each connection a thread in serve. serve gathers bytes in a buffer, cuts off one HTTP
 * request at a time, decodes its IPP message, records it through note and replies through answer.
 * The records, the document, the observer, the sockets and the connection threads are shared under
 * m_mutex. stop raises m_stopping, which the waiting loops watch, and joins the threads before it
 * closes the sockets.
 */
#include "FakeIppServer.h"

#include <QDir>
#include <cerrno>
#include <cstring>
#include <cups/cups.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace korvel::test {

namespace {

using Behaviour = FakeIppServer::Behaviour;

// Both the poll timeout and the step of a pause, so a waiting thread sees m_stopping within about
// 20 ms.
constexpr int PollMs = 20;
// Five requests make a print: at this pace one takes about 2.3 s of its 3 s.
constexpr int SlowAnswerMs = 450;
constexpr int PauseInsideAnswerMs = 300;
constexpr int TrickleMs = 500;
// A request of this program is a few KB; anything past this is not a request of its.
constexpr qsizetype MaxRequest = 1 << 20;
// A trickle or an answer without end stops here, so that a client without a deadline of its own
// fails its test instead of hanging it.
constexpr std::chrono::seconds Patience{20};

const QByteArray MarkupPrinter = QByteArrayLiteral("<h1>Office</h1>");
const QByteArray MarkupRefusal =
    QByteArrayLiteral(R"(<b>Closed</b><img src="/dev/zero"> for <a href="x">maintenance</a>)");

// Frees a message on every way out of its scope, so serve can return or continue in the middle of
// a request.
struct IppDelete {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Ipp = std::unique_ptr<ipp_t, IppDelete>;

// A cursor over a request body. It does not own the bytes, which must outlive it.
struct Reader {
    const QByteArray* bytes;
    qsizetype at = 0;
};

// The read callback for ippReadIO. It hands out at most what is left: with 10 bytes left and 16
// asked for it copies 10, and at the end it returns 0.
ssize_t readBytes(void* context, ipp_uchar_t* buffer, size_t length) {
    auto* reader = static_cast<Reader*>(context);
    const auto count =
        std::min<qsizetype>(static_cast<qsizetype>(length), reader->bytes->size() - reader->at);
    std::memcpy(buffer, reader->bytes->constData() + reader->at, static_cast<size_t>(count));
    reader->at += count;
    return count;
}

// The write callback for ippWriteIO; context is the QByteArray that grows. It takes the whole
// length each time, so no write is partial.
ssize_t appendBytes(void* context, ipp_uchar_t* buffer, size_t length) {
    static_cast<QByteArray*>(context)->append(reinterpret_cast<const char*>(buffer),
                                              static_cast<qsizetype>(length));
    return static_cast<ssize_t>(length);
}

// Gives the message as it goes over the wire: an 8-byte header, the attributes, then a one-byte
// end tag. EndlessAnswer in serve cuts by these sizes.
[[nodiscard]] QByteArray encode(ipp_t* ipp) {
    QByteArray bytes;
    // ippWriteIO writes the message header only from the idle state.
    ippSetState(ipp, IPP_STATE_IDLE);
    static_cast<void>(ippWriteIO(&bytes, appendBytes, 1, nullptr, ipp));
    return bytes;
}

// Content-Length lets the client find the end of an answer on a connection that stays open. Each
// line in extra must bring its own line end, because the blank line follows it directly.
[[nodiscard]] QByteArray http(const QByteArray& status, const QByteArray& body,
                              const QByteArray& extra = {}) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: application/ipp\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n" + extra + "\r\n" + body;
}

void addPrinter(ipp_t* response, const QByteArray& name) {
    ippAddSeparator(response);
    const QByteArray uri = "ipp://localhost/printers/" + name;
    ippAddString(response, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-name", nullptr,
                 name.constData());
    ippAddString(response, IPP_TAG_PRINTER, IPP_TAG_URI, "printer-uri-supported", nullptr,
                 uri.constData());
    ippAddInteger(response, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
    ippAddBoolean(response, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
    ippAddInteger(response, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-type", CUPS_PRINTER_LOCAL);
    ippAddString(response, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "media-default", nullptr,
                 "iso_a5_148x210mm");
    ippAddString(response, IPP_TAG_PRINTER, IPP_TAG_MIMETYPE, "document-format-supported", nullptr,
                 "application/pdf");
}

// The name at the end of a printer-uri, "" when there is none.
[[nodiscard]] QByteArray printerOf(ipp_t* request) {
    ipp_attribute_t* uri = ippFindAttribute(request, "printer-uri", IPP_TAG_URI);
    if (uri == nullptr) {
        return {};
    }
    const QByteArray value = ippGetString(uri, 0, nullptr);
    const qsizetype slash = value.lastIndexOf('/');
    return QByteArray::fromPercentEncoding(value.mid(slash + 1));
}

// Takes one chunked body off the front of buffer; false until all of it has come.
[[nodiscard]] bool dechunk(QByteArray& buffer, QByteArray& body) {
    // Parsing starts at the front on every call and removes nothing until the zero chunk is in, so
    // after a false return the caller can append more bytes and call again.
    qsizetype at = 0;
    QByteArray out;
    for (;;) {
        const qsizetype end = buffer.indexOf("\r\n", at);
        if (end < 0) {
            return false;
        }
        bool ok = false;
        // The size is hexadecimal, so 1a means 26. What follows a semicolon is a chunk extension
        // and is dropped.
        const qsizetype size =
            buffer.mid(at, end - at).split(';').front().trimmed().toLongLong(&ok, 16);
        if (!ok) {
            return false;
        }
        // The chunk needs its size line, its data and both line ends. With the size line ending at
        // index 1 and a size of 5, that is 1 + 2 + 5 + 2 = 10 bytes, and the next size line starts
        // at 10.
        if (buffer.size() < end + 2 + size + 2) {
            return false;
        }
        out += buffer.mid(end + 2, size);
        at = end + 2 + size + 2;
        // The zero chunk ends the body. Bytes behind it stay in buffer for the next request.
        if (size == 0) {
            buffer.remove(0, at);
            body = out;
            return true;
        }
    }
}

} // namespace

// A pauseMs of 0 is taken as given and means no pause. With -1, PausesInsideAnswer gets 300 ms and
// the other behaviours 450.
FakeIppServer::FakeIppServer(Behaviour behaviour, int pauseMs)
    : m_behaviour(behaviour),
      m_pauseMs(pauseMs >= 0                                 ? pauseMs
                : behaviour == Behaviour::PausesInsideAnswer ? PauseInsideAnswerMs
                                                             : SlowAnswerMs) {}

// The threads use this object's members, so they must be joined before the members are destroyed.
FakeIppServer::~FakeIppServer() {
    stop();
}

QByteArray FakeIppServer::socketPath() const {
    return QDir{m_dir.path()}.filePath(QStringLiteral("ipp.sock")).toLocal8Bit();
}

// Takes the lock because note copies the observer on the connection threads.
void FakeIppServer::setRequestObserver(std::function<void()> observer) {
    const std::lock_guard lock{m_mutex};
    m_observer = std::move(observer);
}

// Returns a copy, so the caller can look through it while further requests arrive.
std::vector<FakeIppServer::Request> FakeIppServer::requests() const {
    const std::lock_guard lock{m_mutex};
    return m_requests;
}

QByteArray FakeIppServer::document() const {
    const std::lock_guard lock{m_mutex};
    return m_document;
}

Status FakeIppServer::start() {
    const QByteArray path = socketPath();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for the closing zero that address already holds: in a sun_path of
    // 108 bytes, a path of 107 fits and one of 108 fails.
    if (!m_dir.isValid() || static_cast<std::size_t>(path.size()) >= sizeof(address.sun_path)) {
        return Status::failure("start the fake print server", "no short private directory");
    }
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    m_listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0 ||
        bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(m_listener, 16) != 0) {
        return Status::failure("start the fake print server", std::strerror(errno));
    }
    // Set before the thread starts, because patient reads it without a lock. The socket already
    // listens, so a client can connect as soon as start returns.
    m_startedAt = std::chrono::steady_clock::now();
    m_acceptor = std::thread{[this] { acceptConnections(); }};
    return Status::success();
}

// The order matters: the flag ends the loops, joining the acceptor makes sure that no connection
// is added afterwards, and shutdown wakes threads blocked in send. A second call finds nothing
// left to do, so the destructor may follow an explicit stop. m_stopping stays set, so the object
// serves one start only.
void FakeIppServer::stop() {
    m_stopping = true;
    if (m_acceptor.joinable()) {
        m_acceptor.join();
    }
    std::vector<std::thread> connections;
    {
        const std::lock_guard lock{m_mutex};
        for (const int socket : m_sockets) {
            shutdown(socket, SHUT_RDWR);
        }
        // Moved out so that the joins run without m_mutex: a connection thread may still be
        // waiting for it in note, and joining under the lock would deadlock.
        connections.swap(m_connections);
    }
    for (std::thread& connection : connections) {
        connection.join();
    }
    {
        const std::lock_guard lock{m_mutex};
        for (const int socket : m_sockets) {
            close(socket);
        }
        m_sockets.clear();
    }
    if (m_listener >= 0) {
        close(m_listener);
        m_listener = -1;
    }
}

void FakeIppServer::acceptConnections() {
    int count = 0;
    while (!m_stopping) {
        pollfd ready{m_listener, POLLIN, 0};
        // Timeouts and errors go round again to the check of m_stopping. Waiting in accept instead
        // could leave stop stuck in its join.
        if (poll(&ready, 1, PollMs) <= 0) {
            continue;
        }
        const int socket = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) {
            continue;
        }
        // Connections are numbered from 1, and serve relies on that to tell the first from later
        // ones.
        const std::lock_guard lock{m_mutex};
        m_sockets.push_back(socket);
        // The socket is closed only by stop, so that no number stop shuts is ever reused.
        m_connections.emplace_back(
            [this, socket, connection = ++count] { serve(socket, connection); });
    }
}

// Runs on the connection's thread. The observer is copied under the lock but called after its
// release, so it may itself call requests or document, which take the same mutex.
void FakeIppServer::note(const Request& request) {
    std::function<void()> observer;
    {
        const std::lock_guard lock{m_mutex};
        m_requests.push_back(request);
        observer = m_observer;
    }
    if (observer) {
        observer();
    }
}

// Patience runs from start, not from the answer at hand, so all connections share the same 20
// seconds.
bool FakeIppServer::patient() const {
    return !m_stopping && std::chrono::steady_clock::now() < m_startedAt + Patience;
}

// Sleeps in steps of PollMs, so times round up: 450 ms takes 23 steps, at least 460 ms, and five
// such pauses make 2.3 s. False tells the caller to give up, because of a stop or because Patience
// has run out.
bool FakeIppServer::pause(int milliseconds) const {
    for (int waited = 0; waited < milliseconds && patient(); waited += PollMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds{PollMs});
    }
    return patient();
}

// Sends bytes at the pace of the behaviour. False means that the send failed or the wait was cut
// short, and serve then gives up the connection.
bool FakeIppServer::answer(int socket, const QByteArray& bytes) {
    if (m_behaviour == Behaviour::Trickles) {
        for (const char byte : bytes) {
            // The pause comes before each byte, so about 40 bytes at most go out within Patience.
            // MSG_NOSIGNAL makes a vanished peer a failed send; otherwise SIGPIPE could end the
            // whole test process.
            if (!pause(TrickleMs) || send(socket, &byte, 1, MSG_NOSIGNAL) != 1) {
                return false;
            }
        }
        return true;
    }
    if (m_behaviour == Behaviour::SlowButSane && !pause(m_pauseMs)) {
        return false;
    }
    if (const qsizetype body = bytes.indexOf("\r\n\r\n");
        m_behaviour == Behaviour::PausesInsideAnswer && body >= 0) {
        // The 4 keeps the blank line with the header, so the client has the complete header before
        // the wait for the body begins.
        const QByteArray header = bytes.left(body + 4);
        if (send(socket, header.constData(), static_cast<std::size_t>(header.size()),
                 MSG_NOSIGNAL) != header.size() ||
            !pause(m_pauseMs)) {
            return false;
        }
        const QByteArray rest = bytes.mid(body + 4);
        return send(socket, rest.constData(), static_cast<std::size_t>(rest.size()),
                    MSG_NOSIGNAL) == rest.size();
    }
    // The socket blocks, so a short count is taken as a broken connection and not retried.
    return send(socket, bytes.constData(), static_cast<std::size_t>(bytes.size()), MSG_NOSIGNAL) ==
           bytes.size();
}

// Each round of the main loop handles one request. Bytes beyond it stay in buffer and start the
// next, so a request may come in pieces or together with another.
void FakeIppServer::serve(int socket, int connection) {
    QByteArray buffer;
    // Under ClosesAfterAnswer, later connections are silent before anything is read from them.
    bool silent = m_behaviour == Behaviour::ClosesAfterAnswer && connection > 1;
    // Adds what has come to buffer; false once the peer or the test ends the connection, or the
    // request grows past any request of the program's.
    const auto receive = [&]() {
        char chunk[4096];
        for (;;) {
            if (m_stopping) {
                return false;
            }
            pollfd ready{socket, POLLIN, 0};
            if (poll(&ready, 1, PollMs) <= 0) {
                continue;
            }
            const ssize_t got = recv(socket, chunk, sizeof chunk, 0);
            if (got <= 0) {
                return false;
            }
            buffer.append(chunk, got);
            // True means that new bytes have come, not that a request is complete, so callers
            // check again in a loop.
            return buffer.size() <= MaxRequest;
        }
    };

    for (;;) {
        qsizetype headerEnd = -1;
        while ((headerEnd = buffer.indexOf("\r\n\r\n")) < 0) {
            if (!receive()) {
                return;
            }
        }
        // Lower case lets the searches below match header names however the client writes them.
        const QByteArray header = buffer.left(headerEnd).toLower();
        buffer.remove(0, headerEnd + 4);
        // This comes before note, so a request met with silence is not recorded.
        if (silent) {
            // Takes what comes and answers nothing, until the peer or the test ends it.
            while (receive()) {
                buffer.clear();
            }
            return;
        }
        if (m_behaviour == Behaviour::AsksPassword || m_behaviour == Behaviour::UpgradeRequired) {
            // Known before the body comes: the operation is not recorded.
            note({connection, 0, 0});
            const QByteArray refusal =
                m_behaviour == Behaviour::AsksPassword
                    ? http("401 Unauthorized", {}, "WWW-Authenticate: Basic realm=\"CUPS\"\r\n")
                    : http("426 Upgrade Required", {},
                           "Upgrade: TLS/1.2,HTTP/1.1\r\nConnection: Upgrade\r\n");
            if (!answer(socket, refusal)) {
                return;
            }
            // The body, if any, is not wanted; the client sends it again or gives up.
            buffer.clear();
            continue;
        }
        // The interim answer comes at once, whatever the behaviour.
        if (header.contains("expect: 100-continue")) {
            const QByteArray goOn = "HTTP/1.1 100 Continue\r\n\r\n";
            if (send(socket, goOn.constData(), static_cast<std::size_t>(goOn.size()),
                     MSG_NOSIGNAL) != goOn.size()) {
                return;
            }
        }

        QByteArray body;
        if (header.contains("transfer-encoding: chunked")) {
            while (!dechunk(buffer, body)) {
                if (!receive()) {
                    return;
                }
            }
        } else {
            // Without a Content-Length the body counts as empty. The 15 is the length of the
            // header name with its colon.
            const qsizetype lengthAt = header.indexOf("content-length:");
            const qsizetype length =
                lengthAt < 0
                    ? 0
                    : header.mid(lengthAt + 15, header.indexOf("\r\n", lengthAt) - lengthAt - 15)
                          .trimmed()
                          .toLongLong();
            while (buffer.size() < length) {
                if (!receive()) {
                    return;
                }
            }
            body = buffer.left(length);
            buffer.remove(0, length);
        }

        Reader reader{&body};
        const Ipp request{ippNew()};
        // The data state means that the attributes were read up to their end tag. A cut or
        // malformed message ends in another state and gets a 400.
        if (ippReadIO(&reader, readBytes, 1, nullptr, request.get()) != IPP_STATE_DATA) {
            static_cast<void>(answer(socket, http("400 Bad Request", {})));
            return;
        }
        const int operation = ippGetOperation(request.get());
        ipp_attribute_t* jobId = ippFindAttribute(request.get(), "job-id", IPP_TAG_INTEGER);
        // Recorded before the operation is acted on, so a Create-Job or Send-Document that is left
        // unanswered still appears. A request without a job-id is noted with 0.
        note({connection, operation, jobId ? ippGetInteger(jobId, 0) : 0});

        if (operation == IPP_OP_CUPS_GET_DEFAULT) {
            if (m_behaviour == Behaviour::InternalError) {
                static_cast<void>(answer(socket, http("500 Internal Server Error", {})));
                continue;
            }
            if (m_behaviour == Behaviour::UpgradeRequired) {
                static_cast<void>(
                    answer(socket, http("426 Upgrade Required", {},
                                        "Upgrade: TLS/1.2,HTTP/1.1\r\nConnection: Upgrade\r\n")));
                continue;
            }
        }

        // ippNewResponse takes over the request's id, so the client can match the answer to it.
        // The status starts as OK, and the cases below replace it where they refuse.
        const Ipp response{ippNewResponse(request.get())};
        ippSetStatusCode(response.get(), IPP_STATUS_OK);
        const QByteArray name =
            m_behaviour == Behaviour::MarkupInMessages ? MarkupPrinter : QByteArray{PrinterName};
        switch (operation) {
        case IPP_OP_CUPS_GET_DEFAULT:
            addPrinter(response.get(), name);
            break;
        case IPP_OP_GET_PRINTER_ATTRIBUTES:
            if (m_behaviour == Behaviour::OnlyItsOwnPrinter && printerOf(request.get()) != name) {
                ippSetStatusCode(response.get(), IPP_STATUS_ERROR_NOT_FOUND);
                break;
            }
            addPrinter(response.get(), name);
            break;
        case IPP_OP_CREATE_JOB:
            if (m_behaviour == Behaviour::ClosesAtCreateJob) {
                shutdown(socket, SHUT_RDWR);
                return;
            }
            if (m_behaviour == Behaviour::MarkupInMessages) {
                ippSetStatusCode(response.get(), IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS);
                ippAddString(response.get(), IPP_TAG_OPERATION, IPP_TAG_TEXT, "status-message",
                             nullptr, MarkupRefusal.constData());
                break;
            }
            // Under NoJobId the answer still reports success but carries no job group. Otherwise
            // the job is always number 7, and the later operations do not check which job they are
            // asked about.
            if (m_behaviour != Behaviour::NoJobId) {
                ippAddSeparator(response.get());
                ippAddInteger(response.get(), IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", 7);
                ippAddInteger(response.get(), IPP_TAG_JOB, IPP_TAG_ENUM, "job-state",
                              IPP_JSTATE_PENDING);
            }
            // Takes effect from the next request: the answer to this one still goes out below.
            silent = m_behaviour == Behaviour::SilentAfterCreateJob;
            break;
        case IPP_OP_SEND_DOCUMENT: {
            // reader.at stands just behind the IPP attributes, where the document begins. In a
            // body of 1200 bytes with 200 of attributes, the last 1000 are kept.
            Reader rest{&body, reader.at};
            {
                const std::lock_guard lock{m_mutex};
                m_document = body.mid(rest.at);
            }
            if (m_behaviour == Behaviour::ClosesAfterDocument ||
                m_behaviour == Behaviour::CompletesAndCloses) {
                // The client sees the end of the connection at once; stop() closes the socket.
                shutdown(socket, SHUT_RDWR);
                return;
            }
            break;
        }
        case IPP_OP_CANCEL_JOB:
            // Agrees with the completed state that Get-Job-Attributes reports under this
            // behaviour.
            if (m_behaviour == Behaviour::CompletesAndCloses) {
                ippSetStatusCode(response.get(), IPP_STATUS_ERROR_NOT_POSSIBLE);
            }
            break;
        case IPP_OP_GET_JOB_ATTRIBUTES:
            ippAddSeparator(response.get());
            ippAddInteger(response.get(), IPP_TAG_JOB, IPP_TAG_ENUM, "job-state",
                          m_behaviour == Behaviour::CompletesAndCloses ? IPP_JSTATE_COMPLETED
                                                                       : IPP_JSTATE_PENDING);
            break;
        default:
            break;
        }

        if (m_behaviour == Behaviour::EndlessAnswer) {
            // A well-formed start, then attributes without end, as fast as they are taken.
            const QByteArray start = encode(response.get());
            QByteArray more;
            const Ipp filler{ippNew()};
            ippAddString(filler.get(), IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-info", nullptr,
                         QByteArray(1000, 'x').constData());
            more = encode(filler.get());
            // Only the attribute, without the message header and the end tag.
            more = more.mid(8, more.size() - 9);
            // Repeats the attribute until at least 65536 bytes are ready, so each send carries a
            // large piece.
            QByteArray burst;
            while (burst.size() < (1 << 16)) {
                burst += more;
            }
            // There is no Content-Length, so only the end of the connection could end the body.
            // The last byte of start, its end tag, is cut off so that the client goes on reading
            // attributes.
            QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\n\r\n" +
                              start.left(start.size() - 1);
            if (!answer(socket, head)) {
                return;
            }
            // Runs until the client goes away, stop is called or Patience runs out. A client that
            // stops reading blocks the send, which the shutdown in stop then wakes.
            while (patient() && answer(socket, burst)) {
            }
            return;
        }
        if (!answer(socket, http("200 OK", encode(response.get())))) {
            return;
        }
        if (m_behaviour == Behaviour::ClosesAfterAnswer) {
            shutdown(socket, SHUT_RDWR);
            return;
        }
    }
}

} // namespace korvel::test
