// The status-monitor link: connect failure, whole packets, a monitor that
// has gone away.
#include "output/monitor_link.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "chain.h"
#include "process.h"
#include "records.h"

namespace {

// A listener on 127.0.0.1:10006, or -1 when the port is taken.
int listen_monitor_port()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(prog::MONITOR_PORT);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(MonitorLink, NoMonitorIsReportedAndNothingIsSent)
{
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
    link.deliver();  // both in one send
    std::vector<unsigned char> got;
    std::array<unsigned char, 64> buf{};
    pollfd p{peer, POLLIN, 0};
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
    for (int i = 0; i < 50; ++i)
        link.send(a);
    link.close();
    EXPECT_FALSE(link.made());
}

// A monitor that stops reading: deliveries of gathered packets fill the
// socket, the stall budget is spent once, and what the monitor gets in the
// end is whole packets, in order, the first ones all of them.
TEST(MonitorLink, GatheredDeliveriesKeepPacketsWholeWhenTheMonitorStalls)
{
    int lfd = listen_monitor_port();
    if (lfd < 0)
        GTEST_SKIP() << "port 10006 is taken";
    const int small = 4096;
    ::setsockopt(lfd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    testing::internal::CaptureStdout();
    prog::MonitorLink link = prog::MonitorLink::connect();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(link.made());
    ::setsockopt(link.fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    int peer = ::accept(lfd, nullptr, nullptr);
    ASSERT_GE(peer, 0);

    std::vector<zt::Bytes> sent;
    for (int d = 0; d < 40; ++d) {  // deliveries of 16 packets of 700 bytes
        for (int i = 0; i < 16; ++i) {
            const auto n = static_cast<unsigned>(sent.size());
            zt::Bytes p(700, static_cast<unsigned char>(n * 7));
            p[0] = 0x0D;
            p[1] = 0xC4;
            p[2] = static_cast<unsigned char>(0xC0 | (n >> 8 & 0x3F));
            p[3] = static_cast<unsigned char>(n);
            p[4] = static_cast<unsigned char>((700 - 7) >> 8);
            p[5] = static_cast<unsigned char>((700 - 7) & 0xFF);
            link.send(p);
            sent.push_back(p);
        }
        link.deliver();
    }
    const auto start = std::chrono::steady_clock::now();
    link.close();  // what is left of the budget, if anything, for a kept rest
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

    zt::Bytes got;
    std::array<unsigned char, 65536> buf{};
    for (ssize_t n; (n = ::read(peer, buf.data(), buf.size())) > 0;)
        got.insert(got.end(), buf.begin(), buf.begin() + n);
    ::close(peer);
    ::close(lfd);
    // A packet the socket took in part when the budget was spent stays cut
    // at the close (its rest got no more time): only the last one.
    const std::size_t cut = got.size() % 700;
    const zt::Bytes rest(got.end() - static_cast<std::ptrdiff_t>(cut), got.end());
    got.resize(got.size() - cut);
    const auto packets = zt::split_packets(got);
    ASSERT_GT(packets.size(), 3u);
    EXPECT_LT(packets.size(), sent.size());
    std::size_t j = 0;
    for (const auto &p : packets) {
        while (j < sent.size() && sent[j] != p)
            ++j;
        ASSERT_LT(j, sent.size()) << "a packet that was never sent, or out of order";
    }
    EXPECT_EQ(packets[0], sent[0]);
    EXPECT_EQ(packets[1], sent[1]);
    if (cut > 0) {
        ++j;
        while (j < sent.size() && !std::equal(rest.begin(), rest.end(), sent[j].begin()))
            ++j;
        EXPECT_LT(j, sent.size()) << "the cut rest is no later packet's beginning";
    }
}

} // namespace
