#pragma once

// connectLoopback: a TCP connection to a server of the test on 127.0.0.1, made from another
// loopback address when one is given (for servers that count connections per address). Its reads
// give up after five seconds, so a test bounded by them fails instead of hanging.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstdint>
#include <string>

namespace base::testing {

struct LoopbackSocket {
    int fd = -1;       ///< The caller's to close, connected or not.
    bool bound = true; ///< False when `source` was given and could not be bound.
    bool connected = false;
};

/// Connects to `port` on 127.0.0.1, from `source` (a 127.x.y.z address) when it is not empty.
inline LoopbackSocket connectLoopback(std::uint16_t port, const std::string& source = {}) {
    LoopbackSocket made;
    made.fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval limit{5, 0};
    ::setsockopt(made.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (!source.empty()) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
        made.bound = ::bind(made.fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    made.connected = ::connect(made.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    return made;
}

} // namespace base::testing
