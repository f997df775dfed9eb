// The open's TCP connect is bounded by the response timer (TIME0). A server
// that does not answer is made on loopback: a listener whose accept queue is
// full drops further connection requests, so a connect to it waits.
#include "session_peer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <vector>

#include <fcntl.h>

namespace {

using namespace peer;

const unsigned char CNTL[1] = {0};

// A loopback listener with backlog 0 that never accepts, and the connections
// that fill its queue (started without waiting for them).
struct FullListener {
    Fd fd;
    std::uint16_t port = 0;
    std::vector<Fd> fillers;

    FullListener()
    {
        fd.reset(::socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd.get(), reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd.get(), 0) != 0)
            ADD_FAILURE() << "listener: " << std::strerror(errno);
        socklen_t len = sizeof a;
        ::getsockname(fd.get(), reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        for (int i = 0; i < 3; ++i) {
            Fd c{::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0)};
            ::connect(c.get(), reinterpret_cast<sockaddr *>(&a), sizeof a);
            fillers.push_back(std::move(c));
        }
    }
};

class SessionConnectBound : public testing::Test {
protected:
    void SetUp() override
    {
        ZAK_reset_globals();
        ::unsetenv("TIME1");
    }
};

// With TIME0=1 the open gives up on a server that does not answer long before
// the system's own SYN retries would (about two minutes), with -ETIMEDOUT,
// the socket closed.
TEST_F(SessionConnectBound, UnansweredConnectFailsWithTheTimeoutErrno)
{
    FullListener server;
    ::setenv("TIME0", "1", 1);
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = ZAK_open_client(server.port, loopback_addr(), ID1, ID2, 2, ZAK_TMODE_UNACK, CNTL, sizeof CNTL);
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(rc, -ETIMEDOUT);
    EXPECT_EQ(com.Sock_id, ZAK_NO_SOCKET);
    // Far from the system's bound: the connect did not wait for it.
    EXPECT_LT(waited, std::chrono::seconds(60));
}

// A refused connection fails at once, as before, with its own errno.
TEST_F(SessionConnectBound, RefusedConnectKeepsItsErrno)
{
    Listener gone;
    const std::uint16_t port = gone.port;
    gone.fd.reset();
    ::setenv("TIME0", "30", 1);
    EXPECT_EQ(ZAK_open_client(port, loopback_addr(), ID1, ID2, 2, ZAK_TMODE_UNACK, CNTL, sizeof CNTL),
              -ECONNREFUSED);
    EXPECT_EQ(com.Sock_id, ZAK_NO_SOCKET);
}

} // namespace
