#pragma once

#include "CupsLibrary.h"
#include "Deadlines.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cups/cups.h>
#include <memory>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace korvel::cupsclient {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// libcups asks for a password on the terminal the program was started from, which would freeze
// the window; Korvel has no way to ask for one, so it declines every request for a password.
const char* declinePassword(const char* prompt, http_t* http, const char* method,
                            const char* resource, void* data);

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

// A connection to the print server libcups names, given up at the deadline; longest is the most
// any one wait on it may take. No connection (a null http) when the server cannot be reached.
[[nodiscard]] Connection connect(Clock::time_point deadline, milliseconds longest);

} // namespace korvel::cupsclient
