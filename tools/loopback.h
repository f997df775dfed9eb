// loopback.h - the listening socket both tools serve from: TCP on 127.0.0.1.
#pragma once

#include <cerrno>
#include <cstdint>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tools {

// Listens on 127.0.0.1 `port` (0: any free port) with SO_REUSEADDR and, when
// `rcvbuf` > 0, that receive buffer size, which accepted sockets inherit.
// Returns the socket and sets `bound` to its port, or returns -1 (errno says
// why).
inline int listen_loopback(int port, int rcvbuf, unsigned &bound)
{
    int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (ls < 0)
        return -1;
    int on = 1;
    setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (rcvbuf > 0)
        setsockopt(ls, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t alen = sizeof addr;
    if (bind(ls, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(ls, 8) != 0 ||
        getsockname(ls, reinterpret_cast<sockaddr *>(&addr), &alen) != 0) {
        const int e = errno;
        close(ls);
        errno = e;
        return -1;
    }
    bound = ntohs(addr.sin_port);
    return ls;
}

} // namespace tools
