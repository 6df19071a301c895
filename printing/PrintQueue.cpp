#include "printing/PrintQueue.h"

#include "Deadlines.h"
#include "Messages.h"
#include "Page.h"
#include "PrintProtocol.h"

#include <QByteArray>
#include <QCursor>
#include <QGuiApplication>
#include <QList>
#include <QObject>
#include <QString>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace korvel {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* Operation = "Print";

std::mutex programMutex;
std::string& jobProgram() {
    static std::string program{"/proc/self/exe"};
    return program;
}

// Every queue alive, so that a program ended by exit() (Qt's answer to a display that went away)
// or by quick_exit() (a close that leaves its window to the compositor) still ends their prints
// as a close does, cancelling a job the server made.
std::mutex queuesMutex;
std::vector<PrintQueue*>& liveQueues() {
    static std::vector<PrintQueue*> queues;
    return queues;
}

void stopLiveQueues() {
    const std::lock_guard lock{queuesMutex};
    for (PrintQueue* queue : liveQueues()) {
        queue->stop();
    }
}

[[nodiscard]] Status failure(const char* operation, const QString& reason) {
    return Status::failure(operation, reason.toStdString(), Status::Severity::Recoverable);
}

[[nodiscard]] int remainingMs(Clock::time_point until) {
    const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now()).count();
    return static_cast<int>(std::max<long long>(0, left));
}

// One print job's process and the program's end of its socket.
class JobProcess {
public:
    // Starts the job; ok() tells whether it runs.
    JobProcess() {
        std::array<int, 2> sockets{-1, -1};
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets.data()) != 0) {
            m_error = errno;
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The job's end becomes its standard input; every other descriptor of the program is
        // closed on exec.
        posix_spawn_file_actions_adddup2(&actions, sockets[1], protocol::Channel);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        // A session of its own: no terminal to ask for a password on, and a terminal's signals
        // reach the program alone, which then ends the job itself.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                  POSIX_SPAWN_SETSIGDEF);
        std::string program;
        {
            const std::lock_guard lock{programMutex};
            program = jobProgram();
        }
        std::array<char*, 3> arguments{const_cast<char*>("korvel"),
                                       const_cast<char*>(protocol::Argument), nullptr};
        m_error =
            posix_spawn(&m_pid, program.c_str(), &actions, &attributes, arguments.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        close(sockets[1]);
        if (m_error != 0) {
            close(sockets[0]);
            m_pid = -1;
            return;
        }
        m_socket = sockets[0];
    }
    ~JobProcess() { end(); }
    JobProcess(const JobProcess&) = delete;
    JobProcess& operator=(const JobProcess&) = delete;

    [[nodiscard]] bool ok() const { return m_pid > 0; }
    [[nodiscard]] int error() const { return m_error; }
    [[nodiscard]] int socket() const { return m_socket; }

    // The next line the job sent, once it has come whole; none yet otherwise. closed() tells
    // whether the job's side has gone.
    [[nodiscard]] std::optional<QByteArray> line() {
        const qsizetype end = m_received.indexOf('\n');
        if (end < 0) {
            return std::nullopt;
        }
        QByteArray line = m_received.left(end);
        m_received.remove(0, end + 1);
        return line;
    }
    // Reads what is there; false once the job's side has closed.
    [[nodiscard]] bool receive() {
        std::array<char, 4096> chunk{};
        const ssize_t got = read(m_socket, chunk.data(), chunk.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            return true;
        }
        if (got <= 0) {
            return false;
        }
        m_received.append(chunk.data(), got);
        return true;
    }

    // Ends the job: it is told to end, through the end of its input, which it answers by
    // cancelling a job the server made; if it has not ended within the bound, it is killed.
    void end() {
        if (m_pid <= 0) {
            return;
        }
        shutdown(m_socket, SHUT_WR);
        const Clock::time_point until = Clock::now() + deadlines::EndBound;
        bool ended = false;
        while (!ended) {
            pollfd ready{m_socket, POLLIN, 0};
            const int polled = poll(&ready, 1, remainingMs(until));
            if (polled < 0 && errno == EINTR) {
                continue;
            }
            if (polled <= 0) {
                break;
            }
            ended = !receive();
        }
        if (!ended) {
            kill(m_pid, SIGKILL);
        }
        close(m_socket);
        m_socket = -1;
        while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_socket = -1;
    int m_error = 0;
    QByteArray m_received;
};

} // namespace

struct PrintQueue::Outcome {
    Status status = Status::success();
    // The cause would fail the prints waiting behind this one too.
    bool failsTheRest = false;
    // The queue was stopped: there is nothing to report.
    bool stopped = false;
};

PrintQueue::PrintQueue(Finished finished)
    : m_finished(std::move(finished)), m_receiver(std::make_unique<QObject>()),
      m_stop(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_thread([this] { run(); }) {
    // The list first, so that it is destroyed only after the handler has run.
    static const bool registered =
        (liveQueues(), std::atexit(stopLiveQueues) == 0 && std::at_quick_exit(stopLiveQueues) == 0);
    static_cast<void>(registered);
    const std::lock_guard lock{queuesMutex};
    liveQueues().push_back(this);
}

PrintQueue::~PrintQueue() {
    {
        const std::lock_guard lock{queuesMutex};
        std::erase(liveQueues(), this);
    }
    stop();
    close(m_stop);
    if (m_underWay > 0) {
        QGuiApplication::restoreOverrideCursor();
    }
}

void PrintQueue::stop() {
    {
        const std::lock_guard lock{m_mutex};
        m_stopping = true;
    }
    m_changed.notify_all();
    const std::uint64_t one = 1;
    static_cast<void>(write(m_stop, &one, sizeof one));
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void PrintQueue::setJobProgram(std::string program) {
    const std::lock_guard lock{programMutex};
    jobProgram() = std::move(program);
}

void PrintQueue::add() {
    if (m_underWay++ == 0) {
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    }
    {
        const std::lock_guard lock{m_mutex};
        ++m_waiting;
    }
    m_changed.notify_all();
}

void PrintQueue::run() {
    for (;;) {
        {
            std::unique_lock lock{m_mutex};
            m_changed.wait(lock, [this] { return m_waiting > 0 || m_stopping; });
            // The prints not yet started are dropped.
            if (m_stopping) {
                return;
            }
            --m_waiting;
        }
        Outcome outcome = printOne();
        if (outcome.stopped) {
            return;
        }
        int prints = 1;
        if (outcome.failsTheRest) {
            const std::lock_guard lock{m_mutex};
            prints += m_waiting;
            m_waiting = 0;
        }
        Status status = std::move(outcome.status);
        if (prints > 1) {
            status = failure(status.operation().c_str(),
                             QStringLiteral("%1\n\n%2 prints were not made.")
                                 .arg(QString::fromStdString(status.reason()))
                                 .arg(prints));
        }
        QMetaObject::invokeMethod(
            m_receiver.get(),
            [this, status = std::move(status), prints] { finish(status, prints); },
            Qt::QueuedConnection);
    }
}

void PrintQueue::finish(const Status& status, int prints) {
    // The cursor is back before any message about the print shows.
    m_underWay -= prints;
    if (m_underWay == 0) {
        QGuiApplication::restoreOverrideCursor();
    }
    m_finished(status);
}

PrintQueue::Outcome PrintQueue::printOne() {
    JobProcess job;
    if (!job.ok()) {
        return {failure(Operation, QStringLiteral("The print could not be started: %1")
                                       .arg(QString::fromLocal8Bit(std::strerror(job.error())))),
                true};
    }
    // Whatever the job waits for, the print ends at this limit.
    const Clock::time_point limit = Clock::now() + deadlines::PrintLimit;
    bool answered = false;
    for (;;) {
        while (const std::optional<QByteArray> line = job.line()) {
            const qsizetype space = line->indexOf(' ');
            const QByteArray word = space < 0 ? *line : line->left(space);
            const QByteArray rest = space < 0 ? QByteArray{} : line->mid(space + 1);
            if (word == protocol::Answered) {
                answered = true;
            } else if (word == protocol::Page) {
                const std::optional<QPageLayout> layout = layoutFromText(rest);
                const std::optional<QByteArray> page =
                    layout ? emptyLinePage(*layout) : std::nullopt;
                if (!page) {
                    return {failure(Operation, messages::pageNotPrepared()), true};
                }
                static_cast<void>(protocol::sendAll(
                    job.socket(), QByteArray{protocol::Document} + ' ' +
                                      QByteArray::number(page->size()) + '\n' + *page));
            } else if (word == protocol::Done) {
                return {};
            } else if (word == protocol::Failed) {
                const QList<QByteArray> fields = rest.split(' ');
                if (fields.size() == 3) {
                    return {
                        Status::failure(QByteArray::fromPercentEncoding(fields[1]).toStdString(),
                                        QByteArray::fromPercentEncoding(fields[2]).toStdString(),
                                        Status::Severity::Recoverable),
                        fields[0] == "1"};
                }
            }
        }
        std::array<pollfd, 2> ready{pollfd{job.socket(), POLLIN, 0}, pollfd{m_stop, POLLIN, 0}};
        const int polled = poll(ready.data(), ready.size(), remainingMs(limit));
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (ready[1].revents != 0) {
            return {Status::success(), false, true};
        }
        if (polled <= 0) {
            // The job is ended, its job cancelled, on the way out.
            return {failure(Operation, answered ? messages::notInTime() : messages::unreachable()),
                    true};
        }
        if (!job.receive()) {
            return {failure(Operation, QStringLiteral("The print ended before it was sent.")),
                    false};
        }
    }
}

} // namespace korvel
