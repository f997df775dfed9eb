// socket - tcp_open: a TCP connection to a host and port, with an optional
// service-name lookup and an optional privileged local port.
#include "ZAK_all.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
