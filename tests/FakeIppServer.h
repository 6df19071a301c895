#pragma once

#include "drawing/Status.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace korvel::test {

// A small IPP print server of the test's own, on a local socket in a directory of its own, run
// on threads of its own while the test's main thread prints. It plays one printer, and one way
// of misbehaving chosen at its start, so that a test can see what the program makes of a print
// server that asks for a password, stalls, trickles, talks without end or goes away.
class FakeIppServer {
public:
    static constexpr const char* PrinterName = "fake-printer";

    enum class Behaviour {
        // A sane printer that answers at once.
        Prints,
        // A sane printer that takes its time over every answer: by default well within the
        // print's deadline, or as long as the server is told.
        SlowButSane,
        // Sends each answer's header at once and its body after a pause.
        PausesInsideAnswer,
        // Every request gets HTTP 401: a password is wanted.
        AsksPassword,
        // Takes the document and closes the connection without an answer.
        ClosesAfterDocument,
        // Takes the document, prints it and closes the connection without an answer; the job
        // then cannot be cancelled, being completed.
        CompletesAndCloses,
        // Makes the job, then says nothing more on that connection.
        SilentAfterCreateJob,
        // Answers until Create-Job, at which it closes the connection without an answer.
        ClosesAtCreateJob,
        // Answers the first request and closes the connection; every later connection is taken
        // and never answered.
        ClosesAfterAnswer,
        // Every answer comes one byte at a time, one every half second.
        Trickles,
        // The first answer never ends.
        EndlessAnswer,
        // The default printer's name and the refusal of the job hold HTML.
        MarkupInMessages,
        // HTTP 500 on the default-printer request.
        InternalError,
        // HTTP 426 on the default-printer request: the server wants TLS.
        UpgradeRequired,
        // Create-Job succeeds but names no job.
        NoJobId,
        // Knows only its own printer; any other is not found.
        OnlyItsOwnPrinter,
    };

    // pauseMs, where not negative, is how long SlowButSane and PausesInsideAnswer pause.
    explicit FakeIppServer(Behaviour behaviour, int pauseMs = -1);
    ~FakeIppServer();
    FakeIppServer(const FakeIppServer&) = delete;
    FakeIppServer& operator=(const FakeIppServer&) = delete;

    // Listens on the socket and answers until stop; stop ends every connection.
    [[nodiscard]] Status start();
    void stop();

    [[nodiscard]] QByteArray socketPath() const;

    // Called on the server's thread at each request, before the answer.
    void setRequestObserver(std::function<void()> observer);

    struct Request {
        int connection = 0;
        int operation = 0;
        int jobId = 0;
    };
    // Every request so far, in order; a request refused before its body came has operation 0.
    [[nodiscard]] std::vector<Request> requests() const;
    // The document of the last Send-Document.
    [[nodiscard]] QByteArray document() const;

private:
    void acceptConnections();
    void serve(int socket, int connection);
    [[nodiscard]] bool answer(int socket, const QByteArray& bytes);
    void note(const Request& request);
    [[nodiscard]] bool pause(int milliseconds) const;
    [[nodiscard]] bool patient() const;

    Behaviour m_behaviour;
    int m_pauseMs;
    QTemporaryDir m_dir;
    int m_listener = -1;
    std::atomic<bool> m_stopping{false};
    std::chrono::steady_clock::time_point m_startedAt;
    std::thread m_acceptor;

    mutable std::mutex m_mutex;
    std::vector<std::thread> m_connections;
    std::vector<int> m_sockets;
    std::vector<Request> m_requests;
    QByteArray m_document;
    std::function<void()> m_observer;
};

} // namespace korvel::test
