#include "printing/PrintJob.h"

#include "Deadlines.h"
#include "Messages.h"
#include "Page.h"
#include "PrintProtocol.h"
#include "printing/CupsPrinter.h"

#include <QByteArray>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace korvel {

namespace protocol {

bool sendAll(int socket, const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t now = send(socket, bytes.constData() + sent,
                                 static_cast<std::size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (now < 0 && errno == EINTR) {
            continue;
        }
        if (now <= 0) {
            return false;
        }
        sent += now;
    }
    return true;
}

} // namespace protocol

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// However the program goes, a job never lives on for longer than this.
constexpr unsigned LifetimeSeconds =
    static_cast<unsigned>(deadlines::PrintLimit.count() / 1000 + 2);

void tell(const QByteArray& line) {
    static std::mutex mutex;
    const std::lock_guard lock{mutex};
    static_cast<void>(protocol::sendAll(protocol::Channel, line + '\n'));
}

[[nodiscard]] QByteArray failed(const Status& status, bool failsTheRest) {
    return QByteArray{protocol::Failed} + ' ' + (failsTheRest ? '1' : '0') + ' ' +
           QByteArray::fromStdString(status.operation()).toPercentEncoding() + ' ' +
           QByteArray::fromStdString(status.reason()).toPercentEncoding();
}

// What the print has got to, shared by the print, the watch on the program and the watch on the
// deadline.
class JobState {
public:
    enum class Phase { Preparing, Creating, Made, Sent };

    void start(Clock::time_point deadline) {
        {
            const std::lock_guard lock{m_mutex};
            m_deadline = deadline;
        }
        m_changed.notify_all();
    }

    void noteAnswer() {
        const std::lock_guard lock{m_mutex};
        m_lastAnswer = Clock::now();
    }

    void setPhase(Phase phase, int id = 0, const char* printer = nullptr) {
        {
            const std::lock_guard lock{m_mutex};
            m_phase = phase;
            if (phase == Phase::Made) {
                m_lastAnswer = Clock::now();
            }
            if (printer != nullptr) {
                m_id = id;
                m_printer = printer;
            }
        }
        m_changed.notify_all();
    }

    void setDocument(QByteArray document) {
        {
            const std::lock_guard lock{m_mutex};
            m_document = std::move(document);
        }
        m_changed.notify_all();
    }

    // Once the program has ended the print, no document is sent for the job just made: the
    // watch on the program cancels it and ends the process.
    void madeJob(int id, const char* printer) {
        setPhase(Phase::Made, id, printer);
        std::unique_lock lock{m_mutex};
        if (m_ending) {
            m_changed.wait(lock, [] { return false; });
        }
    }

    // The document the program rendered; none once the program has ended the job.
    [[nodiscard]] std::optional<QByteArray> waitForDocument() {
        std::unique_lock lock{m_mutex};
        m_changed.wait(lock, [this] { return m_document.has_value() || m_ending; });
        return m_ending ? std::nullopt : std::move(m_document);
    }

    // However libcups waits (it reconnects on its own, on sockets the print's watchdog never
    // sees), the print ends shortly past its deadline, or past the grace of a Create-Job on its
    // way, as the print itself would end there.
    void watchDeadline() {
        std::unique_lock lock{m_mutex};
        for (;;) {
            if (m_phase == Phase::Sent) {
                return;
            }
            const Clock::time_point limit =
                m_deadline + deadlines::PastDeadline +
                (m_phase == Phase::Creating ? deadlines::LateJobGrace : milliseconds{0});
            if (m_deadline != Clock::time_point{} && Clock::now() >= limit) {
                break;
            }
            m_changed.wait_until(
                lock, m_deadline != Clock::time_point{} ? limit : Clock::now() + deadlines::Print);
        }
        QString reason = messages::unreachable();
        if (m_lastAnswer != Clock::time_point{}) {
            reason =
                m_phase == Phase::Made && Clock::now() - m_lastAnswer > deadlines::StoppedAnswering
                    ? messages::wentAway()
                    : messages::notInTime();
        }
        const bool failsTheRest = reason != messages::wentAway();
        lock.unlock();
        tell(failed(Status::failure("Print", reason.toStdString(), Status::Severity::Recoverable),
                    failsTheRest));
        end();
    }

    // The program ends the job: a job the server has made is cancelled, and a job whose
    // Create-Job is on its way is first waited for, briefly.
    [[noreturn]] void end() {
        std::unique_lock lock{m_mutex};
        m_ending = true;
        m_changed.notify_all();
        m_changed.wait_for(lock, deadlines::JobAnswerOnEnd,
                           [this] { return m_phase != Phase::Creating; });
        if (m_phase == Phase::Made) {
            const std::string printer = m_printer;
            const int id = m_id;
            lock.unlock();
            CupsPrinter::cancel(printer.c_str(), id, deadlines::CancelOnEnd);
        }
        _exit(0);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Phase m_phase = Phase::Preparing;
    Clock::time_point m_deadline;
    Clock::time_point m_lastAnswer;
    int m_id = 0;
    std::string m_printer;
    std::optional<QByteArray> m_document;
    bool m_ending = false;
};

// Reads what the program sends: the document, then nothing more until it ends the job by
// shutting its side (or by ending itself); a termination signal ends the job the same way.
[[noreturn]] void watchProgram(JobState& state, int terminationSignals) {
    QByteArray received;
    qsizetype documentSize = -1;
    for (;;) {
        std::array<pollfd, 2> ready{pollfd{protocol::Channel, POLLIN, 0},
                                    pollfd{terminationSignals, POLLIN, 0}};
        if (poll(ready.data(), ready.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            state.end();
        }
        if (ready[1].revents != 0) {
            state.end();
        }
        if (ready[0].revents == 0) {
            continue;
        }
        std::array<char, 16384> chunk{};
        const ssize_t got = read(protocol::Channel, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            state.end();
        }
        received.append(chunk.data(), got);
        if (documentSize < 0) {
            const qsizetype lineEnd = received.indexOf('\n');
            if (lineEnd < 0) {
                continue;
            }
            const QByteArray line = received.left(lineEnd);
            received.remove(0, lineEnd + 1);
            const QByteArray prefix = QByteArray{protocol::Document} + ' ';
            bool ok = false;
            documentSize = line.startsWith(prefix) ? line.mid(prefix.size()).toLongLong(&ok) : -1;
            if (!ok || documentSize < 0) {
                state.end();
            }
        }
        if (documentSize >= 0 && received.size() >= documentSize) {
            state.setDocument(received.left(documentSize));
            received.clear();
            documentSize = std::numeric_limits<qsizetype>::max();
        }
    }
}

} // namespace

bool isPrintJob(int argc, const char* const* argv) {
    struct stat channel {};
    return argc == 2 && std::strcmp(argv[1], protocol::Argument) == 0 &&
           fstat(protocol::Channel, &channel) == 0 && S_ISSOCK(channel.st_mode);
}

void runPrintJob() {
    // A job never outlives the program for long, however it is stopped; the program's own
    // bounds are far shorter.
    alarm(LifetimeSeconds);
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t termination;
    sigemptyset(&termination);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&termination, signal);
    }
    pthread_sigmask(SIG_BLOCK, &termination, nullptr);
    const int terminationSignals = signalfd(-1, &termination, SFD_CLOEXEC);

    static JobState state;
    std::thread{[terminationSignals] { watchProgram(state, terminationSignals); }}.detach();

    std::thread{[] { state.watchDeadline(); }}.detach();

    CupsPrinter::Progress progress;
    progress.started = [](Clock::time_point deadline) { state.start(deadline); };
    progress.answered = [] {
        state.noteAnswer();
        tell(protocol::Answered);
    };
    progress.document = [](const QPageLayout& layout) -> std::optional<QByteArray> {
        tell(QByteArray{protocol::Page} + ' ' + layoutToText(layout));
        return state.waitForDocument();
    };
    progress.creatingJob = [] { state.setPhase(JobState::Phase::Creating); };
    progress.jobMade = [](int id, const char* printer) {
        tell(QByteArray{protocol::Job} + ' ' + QByteArray::number(id));
        state.madeJob(id, printer);
    };
    progress.sent = [] { state.setPhase(JobState::Phase::Sent); };

    const Status status = CupsPrinter::print(progress);
    // The print has dealt with its job, whatever became of it: nothing is left to cancel.
    state.setPhase(JobState::Phase::Sent);
    if (status.ok()) {
        tell(protocol::Done);
    } else {
        // The server out of reach or too slow would fail the prints waiting behind this one the
        // same way, as would the library's absence.
        const QString reason = QString::fromStdString(status.reason());
        const bool failsTheRest = reason == messages::unreachable() ||
                                  reason == messages::notInTime() ||
                                  reason == messages::noLibrary();
        tell(failed(status, failsTheRest));
    }
    _exit(0);
}

} // namespace korvel
