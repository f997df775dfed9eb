// Opening with the older library generation: no check of the transfer mode,
// no log lines and no message on standard error.
#include "session_peer.h"
#include "open_pause.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

// The open's two-second pause goes through the clock seam: nothing here sleeps.
const openpause::OpenPauseSkipped skip_open_pause;

using namespace peer;

const unsigned char CNTL[2] = {0xC1, 0xC2};

TEST(OldSessionOpen, AnyTransferModeIsSentAsGiven)
{
    ZAK_reset_globals();
    ::setenv("TIME0", "10", 1);
    Listener l;
    std::thread server([&l] {
        Fd c = l.accept();
        ASSERT_GE(c.get(), 0);
        const auto req = read_pdu(c.get());
        ASSERT_TRUE(req);
        EXPECT_EQ(req->h.pdu_kind, ZAK_PDU_OPEN_REQ);
        EXPECT_EQ(req->h.t_mode, 2);
        write_bytes(c.get(), pdu(hdr(ZAK_PDU_OPEN_RSP, 0, 0, 4), {0}));
        const auto close_req = read_pdu(c.get());
        ASSERT_TRUE(close_req);
        EXPECT_EQ(close_req->h.session_id, 4);
        write_bytes(c.get(), pdu(hdr(ZAK_PDU_CLOSE_RSP)));
    });
    openpause::take();
    EXPECT_EQ(ZAK_open_client(l.port, loopback_addr(), ID1, ID2, 2, 2, CNTL, 2), 0);
    EXPECT_EQ(openpause::take(), std::vector<unsigned>{2});
    EXPECT_EQ(com.T_mode, 2u);
    EXPECT_EQ(com.Session_id, 4u);
    EXPECT_EQ(ZAK_close_client(2, 0, ""), 0);
    server.join();
    EXPECT_EQ(last_message(), "");
}

TEST(OldSessionOpen, RefusedConnectionIsSilent)
{
    ZAK_reset_globals();
    std::uint16_t port = 0;
    {
        Listener gone;
        port = gone.port;
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZAK_open_client(port, loopback_addr(), ID1, ID2, 2, 7, CNTL, 2), -ECONNREFUSED);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(last_message(), "");
    EXPECT_EQ(com.Sock_id, ZAK_NO_SOCKET);
}

} // namespace
