// Data transfer over a loopback connection: ZAK_recv with the automatic
// replies, ZAK_send with the acknowledgement wait, and the server role.
#include "session_peer.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using namespace peer;

// Runs the library against a scripted peer on one thread. A test writes raw PDUs into `far`, calls
// recv or ZAK_send, then reads from `far` what the library sent back. The writes come first
// because both calls block on the socket, and the kernel holds the bytes until then. The session
// itself lives in the global control block `com`, which open_client_session fills in directly, so
// tests both inspect it and set fields to reach a state. The server test builds its own connection
// and enters through ZAK_accept_server instead.
class SessionTransfer : public testing::Test {
protected:
    void SetUp() override { start(ZAK_TMODE_UNACK); }
    void start(int t_mode)
    {
        auto [lib, p] = tcp_pair();
        far = std::move(p);
        open_client_session(std::move(lib), t_mode);
    }
    int recv() { return ZAK_recv(&type, &recnum, buf, &len); }

    Fd far;
    // Large enough for the 9000-byte PDU of the reset test, too small for the 20000 bytes of the
    // read-failure test.
    std::array<unsigned char, 16384> buf{};
    // The -1 values let a test tell an output that ZAK_recv left alone from one it wrote.
    int type = -1, recnum = -1, len = -1;
};

// Actflag holds one of the three roles once an open or an accept has set it;
// anything else is a broken invariant of the library, which stops the process
// in every build (the test build keeps -DNDEBUG) rather than send unchecked.
TEST_F(SessionTransfer, RoleOutsideTheThreeIsAnAssertion)
{
    const unsigned char one = 1;
    for (std::uint32_t role : {0u, 4u}) {
        com.Actflag = role;
        // EXPECT_DEATH runs the call in a child process, so the parent survives to try the next
        // role with its own `com` intact.
        EXPECT_DEATH(ZAK_send(ZAK_PDU_DATA_REQ, 0, &one, 1), "invariant broken: role == ZAK_ROLE_CLIENT")
            << role;
        write_bytes(far.get(), pdu(hdr(ZAK_PDU_STS_INQ)));
        EXPECT_DEATH(recv(), "invariant broken: role == ZAK_ROLE_CLIENT") << role;
    }
}

TEST_F(SessionTransfer, SilenceReturnsOneAndWritesNoOutput)
{
    buf[0] = 0x5A;
    EXPECT_EQ(recv(), 1);
    EXPECT_EQ(type, -1);
    EXPECT_EQ(recnum, -1);
    EXPECT_EQ(len, -1);
    EXPECT_EQ(buf[0], 0x5A);
}

TEST_F(SessionTransfer, StatusInquiryIsAnsweredWithTheCauseByte)
{
    // Open and idle: 0x30; after a data PDU in unacknowledged mode: open, receiving, 0x32.
    write_bytes(far.get(), pdu(hdr(ZAK_PDU_STS_INQ), {9}));
    ASSERT_EQ(recv(), 0);
    EXPECT_EQ(type, ZAK_PDU_STS_INQ);
    EXPECT_EQ(len, 1);
    auto rpt = read_pdu(far.get());
    ASSERT_TRUE(rpt);
    EXPECT_EQ(rpt->h.pdu_kind, ZAK_PDU_STS_RPT);
    EXPECT_EQ(rpt->h.rec_num, 0);
    EXPECT_EQ(rpt->h.session_id, 7);
    EXPECT_EQ(rpt->data, (Bytes{0x30, 0, 0, 0}));

    write_bytes(far.get(), pdu(hdr(ZAK_PDU_DATA, 1, 1), {1, 0xAA}));
    ASSERT_EQ(recv(), 0);
    EXPECT_EQ(com.Data_sts, ZAK_DS_RECEIVING);
    EXPECT_TRUE(quiet(far.get())); // no acknowledgement in unacknowledged mode
    write_bytes(far.get(), pdu(hdr(ZAK_PDU_STS_INQ)));
    ASSERT_EQ(recv(), 0);
    rpt = read_pdu(far.get());
    ASSERT_TRUE(rpt);
    EXPECT_EQ(rpt->data, (Bytes{0x32, 0, 0, 0}));
}

TEST_F(SessionTransfer, AcknowledgedModeDataIsAcknowledged)
{
    start(ZAK_TMODE_ACK);
    // The sequence count grows by the record number of the PDU, not by one per PDU: 0 + 2 = 2
    // here, then 2 + 1 = 3 for the second one below.
    write_bytes(far.get(), pdu(hdr(ZAK_PDU_DATA, 2, 2), {1, 2, 3}));
    ASSERT_EQ(recv(), 0);
    EXPECT_EQ(type, ZAK_PDU_DATA);
    EXPECT_EQ(recnum, 2);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(buf[2], 3);
    EXPECT_EQ(com.Recv_seq_cnt, 2u);
    // Record kind 1, the first data byte, led to ZAK_DS_RECEIVING in unacknowledged mode; in this
    // mode it leads to ZAK_DS_TRANSFERRING.
    EXPECT_EQ(com.Data_sts, ZAK_DS_TRANSFERRING);
    const auto ack = read_pdu(far.get());
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->h.pdu_kind, ZAK_PDU_DATA_ACK);
    EXPECT_EQ(ack->h.recv_seq_cnt, 2u);
    EXPECT_EQ(ack->data, (Bytes{0, 0, 0, 0}));
    // Last data (record kind 4) sets the data state back to idle.
    write_bytes(far.get(), pdu(hdr(ZAK_PDU_DATA, 3, 1), {4}));
    ASSERT_EQ(recv(), 0);
    EXPECT_EQ(com.Data_sts, ZAK_DS_IDLE);
}

TEST_F(SessionTransfer, OpenResponseWhileOpenIsAnsweredByAResetCarryingIt)
{
    const Bytes rsp = pdu(hdr(ZAK_PDU_OPEN_RSP, 0, 0, 7), {0});
    write_bytes(far.get(), rsp);
    ASSERT_EQ(recv(), 0);
    EXPECT_EQ(type, ZAK_PDU_OPEN_RSP);
    EXPECT_EQ(len, 1);
    EXPECT_EQ(com.status, ZAK_ST_CLOSED);
    const auto rst = read_pdu(far.get());
    ASSERT_TRUE(rst);
    EXPECT_EQ(rst->h.pdu_kind, ZAK_PDU_RESET);
    // A header is 32 bytes, so the response is 33 long. The reset carries a cause byte and that
    // copy, 34 bytes, which gives 32 + 34 = 66.
    EXPECT_EQ(rst->h.pdu_len, 33u + 33u); // Pdulen + 1 data bytes after the header
    // The cause byte still describes the open, idle session, although com.status already reads
    // closed when recv returns.
    Bytes want{0x30};
    want.insert(want.end(), rsp.begin(), rsp.end());
    EXPECT_EQ(rst->data, want);
}

TEST_F(SessionTransfer, ResetCopyOfALargePduIsCutToTheReplyBuffer)
{
    write_bytes(far.get(), pdu(hdr(ZAK_PDU_CLOSE_RSP), Bytes(9000, 0x44)));
    ASSERT_EQ(recv(), 0);
    // The caller gets the whole PDU data; the cut applies to the copy in the reset alone.
    EXPECT_EQ(len, 9000);
    const auto rst = read_pdu(far.get());
    ASSERT_TRUE(rst);
    EXPECT_EQ(rst->h.pdu_kind, ZAK_PDU_RESET);
    // Uncut, the data would be 1 + 32 + 9000 = 9033 bytes.
    EXPECT_EQ(rst->data.size(), 8192u);
    // Index 0 is the cause byte and 1 to 32 the copied header, so 33 is the first copied data
    // byte.
    EXPECT_EQ(rst->data[33], 0x44);
    EXPECT_EQ(rst->data.back(), 0x44);
}

TEST_F(SessionTransfer, ResetReceivedClosesTheSession)
{
    // Start from a state other than idle, so that the idle state checked below must come from the
    // reset.
    com.Data_sts = ZAK_DS_RECEIVING;
    write_bytes(far.get(), pdu(hdr(ZAK_PDU_RESET), {0x30}));
    ASSERT_EQ(recv(), 0);
    EXPECT_EQ(type, ZAK_PDU_RESET);
    EXPECT_EQ(com.status, ZAK_ST_CLOSED);
    EXPECT_EQ(com.Data_sts, ZAK_DS_IDLE);
    EXPECT_TRUE(sees_eof(far.get()));
    const unsigned char one = 1;
    // Sending is refused by the state check, while receiving gets as far as the missing socket and
    // reports -EBADF.
    EXPECT_EQ(ZAK_send(ZAK_PDU_DATA_REQ, 0, &one, 1), ZAK_ERR_SEQ);
    EXPECT_EQ(recv(), -EBADF);
    EXPECT_EQ(last_message(), "PDU Recv-Wait Error " + std::to_string(-EBADF));
}

TEST_F(SessionTransfer, ReadFailuresCloseTheSocket)
{
    struct {
        Bytes wire;
        int result;
    } cases[] = {
        {pdu(hdr(ZAK_PDU_DATA, 1, 1), Bytes(20000, 1)), ZAK_ERR_TOOBIG}, // larger than the caller's buffer
        {[] { auto h = hdr(ZAK_PDU_DATA); h.flag_ver = 0x31; return pdu(h); }(), -1},
        {[] { auto h = hdr(ZAK_PDU_DATA); h.pdu_len = 12; return pdu(h, {}, true); }(), -1},
    };
    for (const auto &c : cases) {
        // The previous case closed the library's socket, so the next one needs a fresh connection
        // and control block.
        SetUp();
        write_bytes(far.get(), c.wire);
        EXPECT_EQ(recv(), c.result);
        EXPECT_EQ(last_message(), "PDU Recv Error " + std::to_string(c.result));
        EXPECT_EQ(com.Sock_id, ZAK_NO_SOCKET);
    }
}

TEST_F(SessionTransfer, ReceiveRuleRefusalLeavesTheSocketOpen)
{
    com.status = 0; // a control block no open has set up
    write_bytes(far.get(), pdu(hdr(ZAK_PDU_STS_INQ)));
    EXPECT_EQ(recv(), ZAK_ERR_SEQ);
    // The PDU has been read by the time the rule refuses it, so its kind reaches the caller along
    // with the error.
    EXPECT_EQ(type, ZAK_PDU_STS_INQ);
    EXPECT_EQ(last_message(), "Recv-Seq-Cnt Error -10002");
    EXPECT_NE(com.Sock_id, ZAK_NO_SOCKET);
    EXPECT_TRUE(quiet(far.get()));
}

TEST_F(SessionTransfer, SendRefusesKindsOfCloseAndServer)
{
    for (int kind : {ZAK_PDU_OPEN_RSP, ZAK_PDU_CLOSE_REQ, ZAK_PDU_CLOSE_RSP, ZAK_PDU_CONN_CLOSE, ZAK_PDU_RESET}) {
        EXPECT_EQ(ZAK_send(kind, 0, nullptr, 0), ZAK_ERR_PARAM) << kind;
        EXPECT_EQ(last_message(), "Input Parameter Error -10001");
    }
    EXPECT_EQ(ZAK_send(ZAK_PDU_OPEN_REQ, 0, nullptr, 0), ZAK_ERR_SEQ); // allowed kind, wrong state
    EXPECT_EQ(last_message(), "Send-Seq-Cnt Error -10002");
    // One check covers all the calls above: a refused send must put nothing on the wire.
    EXPECT_TRUE(quiet(far.get()));
}

TEST_F(SessionTransfer, DataRequestInUnacknowledgedModeDoesNotWait)
{
    const unsigned char d[] = {0x10};
    // No acknowledgement has been written, so a send that waited for one could not return 0 here.
    EXPECT_EQ(ZAK_send(ZAK_PDU_DATA_REQ, 0, d, 1), 0);
    const auto req = read_pdu(far.get());
    ASSERT_TRUE(req);
    EXPECT_EQ(req->h.pdu_kind, ZAK_PDU_DATA_REQ);
    EXPECT_EQ(req->data, Bytes{0x10});
}

TEST_F(SessionTransfer, AcknowledgedDataWaitsForTheAcknowledgement)
{
    start(ZAK_TMODE_ACK);
    // What arrives before the acknowledgement is dropped, its reply too.
    write_bytes(far.get(), pdu(hdr(ZAK_PDU_STS_INQ)));
    // This has to be on the wire before ZAK_send, which waits for it on the same thread that plays
    // the peer.
    write_bytes(far.get(), pdu(hdr(ZAK_PDU_DATA_ACK), {0, 0, 0, 0}));
    const unsigned char d[] = {1, 2};
    EXPECT_EQ(ZAK_send(ZAK_PDU_DATA, 2, d, 2), 0);
    EXPECT_EQ(com.status, ZAK_ST_OPEN);
    // The timer state must be back at 0 after the wait, here on success and in the next test on
    // failure.
    EXPECT_EQ(com.Tm0_sts, 0u);
    EXPECT_EQ(com.Send_seq_cnt, 2u);
    const auto sent = read_pdu(far.get());
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->h.pdu_kind, ZAK_PDU_DATA);
    EXPECT_EQ(sent->h.send_seq_cnt, 2u);
    EXPECT_TRUE(quiet(far.get())); // no status report
}

TEST_F(SessionTransfer, AcknowledgementWaitEndsOnDataOutOfSequence)
{
    start(ZAK_TMODE_ACK);
    // One record after a count of 0 calls for count 1, so 50 is out of sequence. ZAK_send returns
    // the error met in its wait.
    write_bytes(far.get(), pdu(hdr(ZAK_PDU_DATA, 50, 1), {1}));
    const unsigned char d[] = {1};
    EXPECT_EQ(ZAK_send(ZAK_PDU_DATA, 1, d, 1), ZAK_ERR_OUTOFSEQ);
    EXPECT_EQ(last_message(), "PDU Recv Error -10006");
    EXPECT_EQ(com.Sock_id, ZAK_NO_SOCKET);
    EXPECT_EQ(com.Tm0_sts, 0u);
}

// The server role answers an open request by itself with the application's
// result byte and session number.
TEST(SessionServer, AnswersTheOpenRequest)
{
    struct {
        std::int32_t openrsp;
        std::uint32_t state_after;
    } cases[] = {{0, ZAK_ST_OPEN}, {33, ZAK_ST_CLOSED}, {-18, ZAK_ST_CLOSED}};
    // Result 0 opens the session; a positive and a negative refusal both have to leave it closed.
    for (const auto &c : cases) {
        auto [client, srv] = tcp_pair();
        ZAK_reset_globals();
        ASSERT_EQ(ZAK_accept_server(srv.release(), ID2, ID1, 2, ZAK_TMODE_UNACK), 0);
        // ZAK_recv sends the open response before it returns, so the result and the session number
        // must be in place before that call.
        glb_openrsp = c.openrsp;
        com.Session_id = 9;
        write_bytes(client.get(), pdu(hdr(ZAK_PDU_OPEN_REQ), {0xC1, 0xC2}));
        std::array<unsigned char, 256> b{};
        int type = -1, recnum = -1, len = -1;
        ASSERT_EQ(ZAK_recv(&type, &recnum, b, &len), 0);
        EXPECT_EQ(type, ZAK_PDU_OPEN_REQ);
        EXPECT_EQ(len, 2);
        EXPECT_EQ(com.status, c.state_after);
        const auto rsp = read_pdu(client.get());
        ASSERT_TRUE(rsp);
        EXPECT_EQ(rsp->h.pdu_kind, ZAK_PDU_OPEN_RSP);
        EXPECT_EQ(rsp->h.session_id, 9);
        // The response carries ID2, the first identifier passed to ZAK_accept_server, as its
        // moto_id.
        EXPECT_EQ(rsp->h.moto_id, (std::array<unsigned char, 6>{0xA, 0xB, 0xC, 0xD, 0xE, 0xF}));
        // The result travels as a single byte, so -18 arrives as 256 - 18 = 238.
        EXPECT_EQ(rsp->data, Bytes{static_cast<unsigned char>(c.openrsp)});
        if (c.state_after != ZAK_ST_OPEN)
            continue;
        // An open session: data goes out, and a close request is answered.
        const unsigned char rec[] = {1, 0, 0};
        EXPECT_EQ(ZAK_send(ZAK_PDU_DATA, 1, rec, 3), 0);
        const auto data = read_pdu(client.get());
        ASSERT_TRUE(data);
        // The count follows the record number 1, not the three data bytes.
        EXPECT_EQ(data->h.send_seq_cnt, 1u);
        write_bytes(client.get(), pdu(hdr(ZAK_PDU_CLOSE_REQ), {0}));
        ASSERT_EQ(ZAK_recv(&type, &recnum, b, &len), 0);
        EXPECT_EQ(type, ZAK_PDU_CLOSE_REQ);
        EXPECT_EQ(com.status, ZAK_ST_CLOSED);
        const auto crsp = read_pdu(client.get());
        ASSERT_TRUE(crsp);
        EXPECT_EQ(crsp->h.pdu_kind, ZAK_PDU_CLOSE_RSP);
        // 32 is the header alone: the close response has no data.
        EXPECT_EQ(crsp->h.pdu_len, 32u);
    }
}

} // namespace
