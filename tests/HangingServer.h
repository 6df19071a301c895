#pragma once

#include <QByteArray>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// A print server on the loopback network whose connects hang, as one that is down and drops
// packets: its listening socket's backlog is full and it never accepts.
class HangingServer {
public:
    HangingServer() {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 ||
            bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_listener, 0) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        m_port = ntohs(address.sin_port);
        // Connects of its own fill the backlog; once one stays unanswered, so will the
        // program's.
        for (int i = 0; i < 8 && !m_full; ++i) {
            const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            m_clients.push_back(client);
            if (::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
                    0 ||
                errno != EINPROGRESS) {
                continue;
            }
            pollfd ready{client, POLLOUT, 0};
            m_full = poll(&ready, 1, 200) == 0;
        }
    }
    ~HangingServer() {
        for (const int client : m_clients) {
            close(client);
        }
        if (m_listener >= 0) {
            close(m_listener);
        }
    }
    HangingServer(const HangingServer&) = delete;
    HangingServer& operator=(const HangingServer&) = delete;

    [[nodiscard]] bool hangs() const { return m_full; }
    [[nodiscard]] QByteArray address() const { return "127.0.0.1:" + QByteArray::number(m_port); }

private:
    int m_listener = -1;
    int m_port = 0;
    bool m_full = false;
    std::vector<int> m_clients;
};
