// The status-monitor link: connect failure, whole packets, a monitor that
// has gone away.
#include "monitor_link.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "process.h"

namespace {

// A listener on 127.0.0.1:10006, or -1 when the port is taken.
int listen_monitor_port()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Set before bind, so that connections of an earlier run still in TIME_WAIT do not make the
    // port look taken.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(prog::MONITOR_PORT);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // listen is tried only once bind has succeeded, and a failure of either closes the socket, so
    // the caller owns a descriptor only when the result is not -1. The backlog lets the kernel
    // complete a connection before accept is called, which is how one thread can connect first and
    // accept afterwards.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(MonitorLink, NoMonitorIsReportedAndNothingIsSent)
{
    // The refused connection expected below depends on nothing listening on the monitor port.
    if (!zt::private_net())
        GTEST_SKIP() << "needs a private loopback";
    testing::internal::CaptureStderr();
    prog::MonitorLink link = prog::MonitorLink::connect();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Gaugeview connect error (-6)\n");
    EXPECT_FALSE(link.made());
    const std::array<unsigned char, 3> pkt{1, 2, 3};
    link.send(pkt);  // no-op
}

TEST(MonitorLink, SendsWholePacketsAndSurvivesAMonitorThatLeft)
{
    int lfd = listen_monitor_port();
    if (lfd < 0)
        GTEST_SKIP() << "port 10006 is taken";
    testing::internal::CaptureStdout();
    prog::MonitorLink link = prog::MonitorLink::connect();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Connected OK\n");
    ASSERT_TRUE(link.made());
    int peer = ::accept(lfd, nullptr, nullptr);
    ASSERT_GE(peer, 0);

    const std::vector<unsigned char> a{0x0D, 0xC4, 0xC0, 0x01, 0x00, 0x01, 0xAA, 0xBB};
    const std::vector<unsigned char> b{0x0C, 0x20, 0xC0, 0x02, 0x00, 0x00, 0x55};
    link.send(a);
    link.send(b);
    std::vector<unsigned char> got;
    std::array<unsigned char, 64> buf{};
    pollfd p{peer, POLLIN, 0};
    // TCP keeps no packet boundaries, so the 8 and 7 bytes may arrive together or in pieces;
    // reading goes on until all 15 are in. If nothing arrives for five seconds the loop ends, and
    // the comparison fails instead of the test hanging.
    while (got.size() < a.size() + b.size() && ::poll(&p, 1, 5000) == 1) {
        ssize_t n = ::read(peer, buf.data(), buf.size());
        if (n <= 0)
            break;
        got.insert(got.end(), buf.begin(), buf.begin() + n);
    }
    std::vector<unsigned char> want = a;
    want.insert(want.end(), b.begin(), b.end());
    EXPECT_EQ(got, want);

    // The monitor goes away: later writes fail quietly, the process lives on.
    ::close(peer);
    ::close(lfd);
    // The first write after the peer closes can still succeed, because the reset comes back later.
    // Repeating it makes later sends meet the broken connection, where an unhandled SIGPIPE would
    // end the test process.
    for (int i = 0; i < 50; ++i)
        link.send(a);
    link.close();
    EXPECT_FALSE(link.made());
}

} // namespace
