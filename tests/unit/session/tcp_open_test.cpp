// tcp_open against real loopback listeners.
#include "ZAK_all.h"
#include "process.h"
#include "session_peer.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <netdb.h>

#include <filesystem>

namespace {

// Checks tcp_open by its return codes, by the process's descriptor count and by real listeners on
// 127.0.0.1. The gethostbyname defined below takes the place of the C library's for this program,
// adds to this counter and passes the call on. The counter is shared by the whole process, so a
// test that checks it sets it to 0 first.
int name_lookups = 0;

} // namespace

// Every name lookup of this test program passes here first.
extern "C" hostent *gethostbyname(const char *name)
{
    ++name_lookups;
    using Fn = hostent *(*)(const char *);
    // RTLD_NEXT finds the definition that follows this one in the search order; a plain call by
    // name would come back here without end.
    static const Fn next = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "gethostbyname"));
    return next != nullptr ? next(name) : nullptr;
}

namespace {

using namespace peer;

// The count includes the descriptor the iterator itself holds, so it is good for comparing two
// calls, not as an exact figure.
std::size_t open_descriptors()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// The peer address of a connected socket's accepted side.
std::uint16_t accepted_on(const Listener &l)
{
    Fd c = l.accept(2000);
    // Port 0 stands for no connection in time, as a bound listener never has that port.
    if (c.get() < 0)
        return 0;
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(c.get(), reinterpret_cast<sockaddr *>(&a), &len);
    return ntohs(a.sin_port);
}

TEST(TcpOpen, ArgumentAndLookupFailures)
{
    name_lookups = 0;
    EXPECT_EQ(tcp_open("localhost", nullptr, 0), -2);
    EXPECT_EQ(tcp_open("localhost", nullptr, -5), -2);
    EXPECT_EQ(name_lookups, 0); // before any name lookup
    // The unknown service fails the call even though a usable port is given.
    EXPECT_EQ(tcp_open("127.0.0.1", "no-such-service-zakn", 10006), -1);
    EXPECT_EQ(tcp_open("no-such-host.invalid", nullptr, 10006), -3);
}

TEST(TcpOpen, RefusedConnectionLeaksNoDescriptor)
{
    const std::size_t before = open_descriptors();
    // One host takes the name lookup and the other the dotted form, and both must close their
    // socket after the refusal.
    for (const char *host : {"localhost", "127.0.0.1"})
        EXPECT_EQ(tcp_open(host, nullptr, 10006), -6) << host;
    EXPECT_EQ(open_descriptors(), before);
}

TEST(TcpOpen, DottedAddressIsNeverLookedUpByName)
{
    Listener l;
    name_lookups = 0;
    // The kernel completes the connection from the listen queue, so tcp_open returns before accept
    // is called.
    Fd s{tcp_open("127.0.0.1", nullptr, l.port)};
    EXPECT_GE(s.get(), 0);
    EXPECT_EQ(accepted_on(l), l.port);
    EXPECT_EQ(name_lookups, 0);

    Fd by_name{tcp_open("localhost", nullptr, l.port)};
    EXPECT_GE(by_name.get(), 0);
    EXPECT_EQ(name_lookups, 1);
}

// A service name gives the port when none is given; a positive port wins.
TEST(TcpOpen, ServicePort)
{
    if (!zt::private_net() || ::geteuid() != 0)
        GTEST_SKIP() << "needs its own loopback and root to listen on the http port";
    peer::Fd http{::socket(AF_INET, SOCK_STREAM, 0)};
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(80);
    int on = 1;
    ::setsockopt(http.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ASSERT_EQ(::bind(http.get(), reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    // Two of the connections below stay in this queue, since nothing accepts them.
    ASSERT_EQ(::listen(http.get(), 4), 0);
    Fd s{tcp_open("127.0.0.1", "http", 0)};
    EXPECT_GE(s.get(), 0);

    Listener other;
    Fd t{tcp_open("127.0.0.1", "http", other.port)};
    EXPECT_GE(t.get(), 0);
    EXPECT_EQ(accepted_on(other), other.port);

    // A negative port: the service's port, from a privileged local port.
    Fd r{tcp_open("127.0.0.1", "http", -1)};
    ASSERT_GE(r.get(), 0);
    sockaddr_in local{};
    socklen_t len = sizeof local;
    ::getsockname(r.get(), reinterpret_cast<sockaddr *>(&local), &len);
    EXPECT_LT(ntohs(local.sin_port), 1024);
}

} // namespace
