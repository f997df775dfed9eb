// monitor_link.cpp - connect, send and close of the status-monitor feed.
#include "monitor_link.h"

#include <csignal>
#include <cstdio>

#include <sys/socket.h>
#include <unistd.h>

#include "ZAK_all.h"

namespace prog {

MonitorLink &MonitorLink::operator=(MonitorLink &&o) noexcept
{
    if (this != &o) {
        close();
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

MonitorLink MonitorLink::connect()
{
    // A peer that has gone away (the monitor, or the server under the
    // library's sends) must show as a failed write, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    int fd = tcp_open("localhost", nullptr, MONITOR_PORT);
    if (fd < 0) {
        std::fprintf(stderr, "Gaugeview connect error (%d)\n", fd);
        return MonitorLink(fd);
    }
    std::fputs("Connected OK\n", stdout);
    return MonitorLink(fd);
}

void MonitorLink::send(std::span<const unsigned char> packet) const
{
    if (fd_ < 0 || packet.empty())
        return;
    [[maybe_unused]] ssize_t n = ::send(fd_, packet.data(), packet.size(), MSG_NOSIGNAL);
}

void MonitorLink::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

} // namespace prog
