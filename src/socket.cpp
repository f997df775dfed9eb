// socket - tcp_open: a TCP connection to a host and port, with an optional
// service-name lookup and an optional privileged local port; and the bounded
// connect of the session open.
#include "ZAK_all.h"
#include "internal/bounded_connect.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

namespace {

// The address the last call connected to. tcp_open is not reentrant.
sockaddr_in tcp_serv_addr;

} // namespace

// host: dotted IPv4 address or host name. service: name looked up for "tcp",
// or null. port: > 0 used as given; <= 0 the service's port (needs a service);
// < 0 also asks for a privileged local port. Returns the connected descriptor
// or -1 unknown service, -2 no port, -3 unknown host, -4 socket failed,
// -5 no privileged port, -6 connect failed (socket closed).
int tcp_open(const char *host, const char *service, int port)
{
    tcp_serv_addr = sockaddr_in{};
    tcp_serv_addr.sin_family = AF_INET;

    if (service != nullptr) {
        const servent *sp = ::getservbyname(service, "tcp");
        if (sp == nullptr)
            return -1;
        tcp_serv_addr.sin_port = port > 0 ? htons(static_cast<std::uint16_t>(port))
                                          : static_cast<in_port_t>(sp->s_port);
    } else {
        if (port <= 0)
            return -2;
        tcp_serv_addr.sin_port = htons(static_cast<std::uint16_t>(port));
    }

    // A dotted address is taken as it is and never looked up by name.
    in_addr numeric{};
    if (host != nullptr && ::inet_aton(host, &numeric) != 0) {
        tcp_serv_addr.sin_addr = numeric;
    } else {
        const hostent *hp = host != nullptr ? ::gethostbyname(host) : nullptr;
        if (hp == nullptr || hp->h_addr_list == nullptr || hp->h_addr_list[0] == nullptr)
            return -3;
        const std::size_t n = static_cast<std::size_t>(hp->h_length) < sizeof tcp_serv_addr.sin_addr
                                  ? static_cast<std::size_t>(hp->h_length)
                                  : sizeof tcp_serv_addr.sin_addr;
        std::memcpy(&tcp_serv_addr.sin_addr, hp->h_addr_list[0], n);
    }

    int fd = -1;
    if (port >= 0) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return -4;
    } else {
        int lport = 1023;
        fd = ::rresvport(&lport);
        if (fd < 0)
            return -5;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&tcp_serv_addr), sizeof tcp_serv_addr) != 0) {
        ::close(fd);
        return -6;
    }
    return fd;
}

namespace zak::internal {

int connect_within(int fd, const sockaddr_in &addr, int seconds)
{
    const auto *sa = reinterpret_cast<const sockaddr *>(&addr);
    if (seconds <= 0)
        return ::connect(fd, sa, sizeof addr) == 0 ? 0 : errno;

    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return errno;
    int err = ::connect(fd, sa, sizeof addr) == 0 ? 0 : errno;
    if (err == EINPROGRESS) {
        using clock = std::chrono::steady_clock;
        const auto deadline = clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
            if (left <= 0) {
                err = ETIMEDOUT;
                break;
            }
            pollfd p{fd, POLLOUT, 0};
            const int n = ::poll(&p, 1, left > INT_MAX ? INT_MAX : static_cast<int>(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                err = errno;
                break;
            }
            if (n == 0)
                continue; // the deadline is tested again above
            int so_error = 0;
            socklen_t len = sizeof so_error;
            err = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len) == 0 ? so_error : errno;
            break;
        }
    }
    if (::fcntl(fd, F_SETFL, flags) != 0 && err == 0)
        err = errno;
    return err;
}

} // namespace zak::internal
