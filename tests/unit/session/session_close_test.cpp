// Closing a session: in order, by reset, locally, with a bad close type, and
// after the peer has already reset it.
#include "session_peer.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <array>

namespace {

using namespace peer;

// Each test plays both ends from one thread: the client session owns one socket of a TCP pair and
// far is the peer's. Whatever the peer is to answer must therefore be written to far before the
// client call that waits for it; what the client sent is read from far afterwards.
class SessionClose : public testing::Test {
protected:
    void SetUp() override
    {
        auto [lib, p] = tcp_pair();
        far = std::move(p);
        open_client_session(std::move(lib), ZAK_TMODE_UNACK);
    }
    int recv()
    {
        return ZAK_recv(&type, &recnum, buf, &len);
    }
    Fd far;
    std::array<unsigned char, 1024> buf{};
    int type = -1, recnum = -1, len = -1;
};

// With no close asked for by the peer, the request's data is the cause byte followed by the text,
// so 0x05 and "abc" give four bytes. Once the peer's kind 9 has been received, which sets
// Free_flag but leaves the session open, the same arguments give the single byte 0x32 instead.
TEST_F(SessionClose, OrderlyCloseRequestData)
{
    struct {
        bool asked_to_close; // a kind 9 came first
        unsigned char cause;
        const char *text;
        Bytes want;
    } cases[] = {
        {false, 0x00, "", {0x00}},
        {false, 0x05, "abc", {0x05, 'a', 'b', 'c'}},
        {true, 0x05, "abc", {0x32}},
    };
    for (const auto &c : cases) {
        // A close uses up the session, so every row needs a new socket pair.
        SetUp();
        if (c.asked_to_close) {
            write_bytes(far.get(), pdu(hdr(ZAK_PDU_CONN_CLOSE), {1}));
            ASSERT_EQ(recv(), 0);
            EXPECT_EQ(type, ZAK_PDU_CONN_CLOSE);
            EXPECT_EQ(com.Free_flag, 1u);
            EXPECT_EQ(com.status, ZAK_ST_OPEN);
        }
        // A status inquiry during the close is read and left unanswered.
        write_bytes(far.get(), pdu(hdr(ZAK_PDU_STS_INQ), {0}));
        // Queued behind the inquiry, so the close has to read past that to find its response.
        write_bytes(far.get(), pdu(hdr(ZAK_PDU_CLOSE_RSP)));
        EXPECT_EQ(ZAK_close_client(0, c.cause, c.text), 0);
        const auto req = read_pdu(far.get());
        ASSERT_TRUE(req);
        EXPECT_EQ(req->h.pdu_kind, ZAK_PDU_CLOSE_REQ);
        EXPECT_EQ(req->data, c.want);
        EXPECT_TRUE(sees_eof(far.get())); // nothing else was written
        EXPECT_EQ(com.status, ZAK_ST_CLOSED);
        EXPECT_EQ(com.Sock_id, ZAK_NO_SOCKET);
        EXPECT_EQ(last_message(), "Received Close Responce PDU( OK ) And Close Session");
    }
}

// No response is queued: a reset does not wait for one. Neither the cause 0x77 nor the text
// reaches the peer.
TEST_F(SessionClose, ByReset)
{
    com.Data_sts = ZAK_DS_RECEIVING;
    EXPECT_EQ(ZAK_close_client(1, 0x77, "unused"), 0);
    const auto rst = read_pdu(far.get());
    ASSERT_TRUE(rst);
    EXPECT_EQ(rst->h.pdu_kind, ZAK_PDU_RESET);
    EXPECT_EQ(rst->data, Bytes{0x32}); // open x 16 + receiving
    EXPECT_TRUE(sees_eof(far.get()));
    EXPECT_EQ(com.status, ZAK_ST_CLOSED);
    EXPECT_EQ(last_message(), "Close Session By Reset");
}

// Even a refused close type ends the connection; only the result and the message tell it from type
// 2.
TEST_F(SessionClose, LocalAndBadCloseTypeWriteNothing)
{
    struct {
        int close_type;
        int result;
        const char *line;
    } cases[] = {
        {2, 0, "Received Close Responce PDU( OK ) And Close Session"},
        {5, ZAK_ERR_PARAM, "Input Parameter Error"},
        {-1, ZAK_ERR_PARAM, "Input Parameter Error"},
    };
    for (const auto &c : cases) {
        SetUp();
        EXPECT_EQ(ZAK_close_client(c.close_type, 0, ""), c.result);
        EXPECT_TRUE(sees_eof(far.get())) << c.close_type; // closed, nothing written
        EXPECT_EQ(com.status, ZAK_ST_OPEN);                // the state is not touched
        EXPECT_EQ(last_message(), c.line);
    }
}

TEST_F(SessionClose, AfterTheServerResetTheSession)
{
    write_bytes(far.get(), pdu(hdr(ZAK_PDU_RESET), {0x30}));
    ASSERT_EQ(recv(), 0);
    EXPECT_EQ(type, ZAK_PDU_RESET);
    EXPECT_EQ(com.status, ZAK_ST_CLOSED);
    EXPECT_EQ(com.Sock_id, ZAK_NO_SOCKET);
    EXPECT_TRUE(sees_eof(far.get()));

    // A descriptor opened since may reuse the session socket's number; no
    // later close of the session may touch it.
    Fd other{::open("/dev/null", O_RDONLY | O_CLOEXEC)};
    const unsigned char one = 1;
    // With the socket gone, sending data and an orderly close stop at the sequence check, a reset
    // gets as far as the write and returns -EBADF, and a local close still returns 0.
    EXPECT_EQ(ZAK_send(ZAK_PDU_DATA_REQ, 0, &one, 1), ZAK_ERR_SEQ);
    EXPECT_EQ(ZAK_close_client(0, 0, ""), ZAK_ERR_SEQ);
    EXPECT_EQ(last_message(), "Send-Seq-Cnt Error -10002");
    EXPECT_EQ(ZAK_close_client(1, 0, ""), -EBADF);
    EXPECT_EQ(last_message(), "PDU Send Error " + std::to_string(-EBADF));
    EXPECT_EQ(ZAK_close_client(2, 0, ""), 0);
    EXPECT_TRUE(fd_open(other.get()));
}

TEST_F(SessionClose, NoCloseResponseWithinTheResponseTimer)
{
    // A zero timer lets the wait run out without delaying the test. The request has gone out by
    // then, so the peer reads it before the end of the stream, and the status stays at closing
    // although the socket is closed.
    com.Tm0_val = 0;
    EXPECT_EQ(ZAK_close_client(0, 0, ""), ZAK_ERR_TIMEOUT);
    EXPECT_EQ(last_message(), "PDU Recv-Wait Error -10004");
    EXPECT_EQ(com.Tm0_sts, 0u);
    EXPECT_EQ(com.status, ZAK_ST_CLOSING);
    const auto req = read_pdu(far.get());
    ASSERT_TRUE(req);
    EXPECT_EQ(req->h.pdu_kind, ZAK_PDU_CLOSE_REQ);
    EXPECT_TRUE(sees_eof(far.get()));
}

} // namespace
