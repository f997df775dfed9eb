// Opening a session against a scripted server on a loopback port.
#include "session_peer.h"
#include "open_pause.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <netinet/tcp.h>
#include <functional>
#include <thread>

namespace {

// The open's two-second pause goes through the clock seam: nothing here sleeps.
const openpause::OpenPauseSkipped skip_open_pause;

using namespace peer;

// These five bytes go out as the data field of the open request, and expect_open_request compares
// the whole field, so a change here is picked up on both sides.
const unsigned char CNTL[5] = {0xC1, 0xC2, 0xC3, 0xC4, 0xC5};

// Each test hands serve() a script for the server's side and then calls open() from the test
// thread, so the two ends of one connection run at the same time. Failures inside a script are
// recorded from the server thread, and TearDown waits for that thread before the test ends.
class SessionOpen : public testing::Test {
protected:
    void SetUp() override
    {
        ZAK_reset_globals();
        // Drops pauses recorded by earlier tests, so that a later take() shows the pauses of this
        // test's open alone.
        openpause::take();
        ::setenv("TIME0", "10", 1);
        ::unsetenv("TIME1");
    }
    void TearDown() override
    {
        // A test that never called serve() has no thread to join. One that did must be joined
        // here, since destroying a std::thread that is still joinable ends the process, and the
        // thread uses the listener member.
        if (server.joinable())
            server.join();
    }
    // Runs `script` on the first connection, in a thread of its own.
    void serve(std::function<void(int)> script)
    {
        // The script is captured by copy because it runs on after serve() has returned. The
        // listener is reached through this, which stays valid until TearDown has joined the
        // thread.
        server = std::thread([this, script] {
            Fd c = listener.accept();
            if (c.get() < 0) {
                ADD_FAILURE() << "no connection";
                return;
            }
            // A failed ASSERT in a script returns from the script only; the test thread goes on
            // and checks its own side.
            script(c.get());
        });
    }
    int open(int t_mode = ZAK_TMODE_UNACK)
    {
        return ZAK_open_client(listener.port, loopback_addr(), ID1, ID2, 2, t_mode, CNTL, sizeof CNTL);
    }

    Listener listener;
    std::thread server;
};

// The open request as the server sees it.
void expect_open_request(int fd)
{
    const auto req = read_pdu(fd);
    ASSERT_TRUE(req);
    EXPECT_EQ(req->h.flag_ver, 0x41);
    EXPECT_EQ(req->h.pdu_kind, ZAK_PDU_OPEN_REQ);
    // The client has no session number yet. The server assigns one in its response, and later
    // headers carry it.
    EXPECT_EQ(req->h.session_id, 0);
    EXPECT_EQ(req->h.t_mode, ZAK_TMODE_UNACK);
    EXPECT_EQ(req->h.data_kind, 2);
    EXPECT_EQ(req->h.moto_id, (std::array<unsigned char, 6>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(req->h.saki_id, (std::array<unsigned char, 6>{0xA, 0xB, 0xC, 0xD, 0xE, 0xF}));
    EXPECT_EQ(req->data, Bytes(std::begin(CNTL), std::end(CNTL)));
}

TEST_F(SessionOpen, AcceptedSessionNumberIsInEveryLaterHeader)
{
    serve([](int fd) {
        expect_open_request(fd);
        // The last argument of hdr is the session number, and the single data byte is the result:
        // 0 accepts the session.
        write_bytes(fd, pdu(hdr(ZAK_PDU_OPEN_RSP, 0, 0, 7), {0}));
        const auto data_req = read_pdu(fd);
        ASSERT_TRUE(data_req);
        EXPECT_EQ(data_req->h.pdu_kind, ZAK_PDU_DATA_REQ);
        EXPECT_EQ(data_req->h.session_id, 7);
        const auto close_req = read_pdu(fd);
        ASSERT_TRUE(close_req);
        EXPECT_EQ(close_req->h.pdu_kind, ZAK_PDU_CLOSE_REQ);
        EXPECT_EQ(close_req->h.session_id, 7);
        EXPECT_EQ(close_req->data, Bytes{0x00}); // cause 0, empty text: one byte
        write_bytes(fd, pdu(hdr(ZAK_PDU_CLOSE_RSP, 0, 0, 7)));
        EXPECT_TRUE(sees_eof(fd));
    });
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(openpause::take(), std::vector<unsigned>{2}); // the one pause of the open
    EXPECT_EQ(com.Session_id, 7u);
    EXPECT_EQ(com.status, ZAK_ST_OPEN);
    // The response stopped the timer. Its length, 10, comes from TIME0 as set in SetUp, while the
    // 120 of the other timer is the default for an unset variable.
    EXPECT_EQ(com.Tm0_sts, 0u);
    EXPECT_EQ(com.Tm0_val, 10u);
    EXPECT_EQ(com.Tm1_val, 120u);
    EXPECT_EQ(last_message(), "Received Open Responce PDU( OK ) And Open Session");
    // The socket as tuned at open.
    const int fd = static_cast<int>(com.Sock_id);
    int v = 0;
    socklen_t vl = sizeof v;
    ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &v, &vl), 0);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &v, &vl), 0);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &v, &vl), 0);
    EXPECT_GE(v, 64000); // the system doubles what was asked for
    const unsigned char one = 1;
    EXPECT_EQ(ZAK_send(ZAK_PDU_DATA_REQ, 0, &one, 1), 0);
    EXPECT_EQ(ZAK_close_client(0, 0, ""), 0);
    EXPECT_EQ(com.status, ZAK_ST_CLOSED);
    EXPECT_EQ(com.Sock_id, ZAK_NO_SOCKET);
    EXPECT_EQ(last_message(), "Received Close Responce PDU( OK ) And Close Session");
}

// The result byte as the server sends it, and the value the caller must get back.
struct Refusal {
    unsigned char byte;
    int result;
};

class SessionOpenRefused : public SessionOpen, public testing::WithParamInterface<Refusal> {};

TEST_P(SessionOpenRefused, ResultByteIsReturnedSigned)
{
    const Refusal r = GetParam();
    serve([r](int fd) {
        expect_open_request(fd);
        write_bytes(fd, pdu(hdr(ZAK_PDU_OPEN_RSP, 0, 0, 7), {r.byte}));
        EXPECT_TRUE(sees_eof(fd));
    });
    EXPECT_EQ(open(), r.result);
    // The refusal code is also kept in glb_openrsp. The session number stays 0 although the
    // response header carried 7, so a refused open takes nothing over from it.
    EXPECT_EQ(glb_openrsp, r.result);
    EXPECT_EQ(com.status, ZAK_ST_CLOSED);
    EXPECT_EQ(com.Session_id, 0u);
    EXPECT_EQ(com.Sock_id, ZAK_NO_SOCKET);
    EXPECT_EQ(last_message(), "Received Open Responce PDU( NG ) And Reject Open Session");
}

// The byte is read as a signed 8-bit value: 18 stays 18, while 0xEE is 238 and becomes 238 - 256 =
// -18.
INSTANTIATE_TEST_SUITE_P(Codes, SessionOpenRefused,
                         testing::Values(Refusal{18, 18}, Refusal{0xEE, -18}));

TEST_F(SessionOpen, NoResponseWithinTime0)
{
    ::setenv("TIME0", "1", 1);
    // The server stays connected and silent until the client closes. If the script returned
    // earlier, the client could see the peer's close instead of the timeout.
    serve([](int fd) {
        expect_open_request(fd);
        EXPECT_TRUE(sees_eof(fd));
    });
    EXPECT_EQ(open(), ZAK_ERR_TIMEOUT);
    EXPECT_EQ(last_message(), "PDU Recv-Wait Error -10004");
    EXPECT_EQ(com.Tm0_sts, 0u);
    EXPECT_EQ(com.Sock_id, ZAK_NO_SOCKET);
}

TEST_F(SessionOpen, StatusInquiryBeforeTheResponseIsDroppedUnanswered)
{
    serve([](int fd) {
        expect_open_request(fd);
        write_bytes(fd, pdu(hdr(ZAK_PDU_STS_INQ), {1, 2}));
        write_bytes(fd, pdu(hdr(ZAK_PDU_OPEN_RSP, 0, 0, 3), {0}));
        const auto next = read_pdu(fd); // the data request, no status report before it
        ASSERT_TRUE(next);
        EXPECT_EQ(next->h.pdu_kind, ZAK_PDU_DATA_REQ);
    });
    ASSERT_EQ(open(), 0);
    // No reply was queued for the inquiry. The data request sent next gives the script something
    // to read, which shows that no status report went out first.
    EXPECT_EQ(com.Send_flag, 0u);
    const unsigned char one = 1;
    EXPECT_EQ(ZAK_send(ZAK_PDU_DATA_REQ, 0, &one, 1), 0);
}

TEST_F(SessionOpen, ResponseLargerThanItsBufferFailsCleanly)
{
    serve([](int fd) {
        expect_open_request(fd);
        // The first of the 300 bytes is 0, which would mean acceptance in a response of proper
        // size; the size error must win.
        write_bytes(fd, pdu(hdr(ZAK_PDU_OPEN_RSP, 0, 0, 7), Bytes(300, 0)));
        EXPECT_TRUE(sees_eof(fd));
    });
    EXPECT_EQ(open(), ZAK_ERR_TOOBIG);
    // rfind with position 0 tests for a prefix, so the number after the text is left open.
    EXPECT_EQ(last_message().rfind("PDU Recv Error ", 0), 0u) << last_message();
    EXPECT_EQ(com.Sock_id, ZAK_NO_SOCKET);
}

// These fail before the two-second pause.
TEST(SessionOpenFast, BadModeAndRefusedConnection)
{
    ZAK_reset_globals();
    openpause::take();
    // A marker value: the rejected mode 2 must return before anything is stored, or the 77 would
    // be replaced by the data kind 2.
    com.Data_type = 77;
    EXPECT_EQ(ZAK_open_client(1, loopback_addr(), ID1, ID2, 2, 2, CNTL, 5), ZAK_ERR_PARAM);
    EXPECT_EQ(com.Data_type, 77u); // control block untouched
    EXPECT_EQ(last_message(), "");

    std::uint16_t port = 0;
    {
        Listener gone; // a port that nothing listens on any more
        port = gone.port;
    }
    testing::internal::CaptureStderr();
    const int rc = ZAK_open_client(port, loopback_addr(), ID1, ID2, 2, 1, CNTL, 5);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, -ECONNREFUSED);
    // The message carries the positive errno, while the line on stderr carries the negated value
    // that the call returns.
    EXPECT_EQ(last_message(), "Connect Error " + std::to_string(ECONNREFUSED));
    EXPECT_EQ(err, "ZAK_open_client() connect() Error = [" + std::to_string(-ECONNREFUSED) + "]\n");
    EXPECT_EQ(com.Sock_id, ZAK_NO_SOCKET);
    // The mode was stored although the connect failed, so the control block is filled in before
    // the connection is made.
    EXPECT_EQ(com.T_mode, 1u);
    EXPECT_TRUE(openpause::take().empty());
}

} // namespace
