#pragma once

// A loopback TCP server on a thread of its own, for the exchanges an HTTP server library will not
// make: each request is read whole (its head, then a body of its Content-Length) and handed to the
// answer with the connection; an answer that returns false drops the connection with a reset, as a
// server closing a kept-alive connection does.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace talvo_core::testing {

/// A listening socket on 127.0.0.1 at a free port, which `port` is set to.
inline int listenOnLoopback(std::uint16_t& port) {
    const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::listen(listening, 16), 0);
    ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return listening;
}

/// Closes `connection` with a reset, as a server dropping it mid-exchange does.
inline void resetConnection(int connection) {
    linger reset{1, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

class RawLoopbackServer {
public:
    /// Writes its answer to `connection`, or returns false to drop it unanswered.
    using Answer = std::function<bool(int connection, const std::string& request)>;

    explicit RawLoopbackServer(Answer answer) : answer_(std::move(answer)) {
        socket_ = listenOnLoopback(port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~RawLoopbackServer() {
        ::shutdown(socket_, SHUT_RDWR);
        ::close(socket_);
        thread_.join();
    }
    RawLoopbackServer(const RawLoopbackServer&) = delete;
    RawLoopbackServer& operator=(const RawLoopbackServer&) = delete;

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int requests() const { return requests_; }

    /// Writes a 200 answer of JSON `body` and asks the client to close.
    static void answerJson(int connection, const std::string& body) {
        std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                             "Content-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body;
        ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
    }

private:
    void serve() {
        while (true) {
            int connection = ::accept(socket_, nullptr, nullptr);
            if (connection < 0) return;
            std::string received = readRequest(connection);
            if (!received.empty()) ++requests_;
            if (!answer_(connection, received)) resetConnection(connection);
            ::close(connection);
        }
    }

    static std::string readRequest(int connection) {
        std::string received;
        char buffer[65536];
        std::size_t headEnd = std::string::npos;
        std::size_t bodyLength = 0;
        while (headEnd == std::string::npos || received.size() < headEnd + 4 + bodyLength) {
            ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            received.append(buffer, static_cast<std::size_t>(got));
            if (headEnd != std::string::npos || (headEnd = received.find("\r\n\r\n")) == std::string::npos) continue;
            std::string head = received.substr(0, headEnd);
            for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (std::size_t at = head.find("content-length:"); at != std::string::npos)
                bodyLength = std::stoul(head.substr(at + 15));
        }
        return received;
    }

    Answer answer_;
    int socket_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<int> requests_{0};
};

} // namespace talvo_core::testing
