// The older library generation's session layer where it differs from the
// current one: no role, its own refusal code, orderly close only, no messages
// on standard error and no event log.
#include "session_peer.h"
#include "syslog_fixture.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using namespace peer;

// Each test starts with one end of a TCP pair handed to the library as an open client session and
// the other end kept in far, where the test plays the server. The tests also set and read the
// shared com directly, to force a role, status or count.
class OldSession : public testing::Test {
protected:
    // EveryCloseTypeClosesInOrder also calls this once per close type, so it must stay repeatable
    // within a single test.
    void SetUp() override
    {
        auto [lib, p] = tcp_pair();
        far = std::move(p);
        open_client_session(std::move(lib), ZAK_TMODE_UNACK);
    }
    int recv() { return ZAK_recv(&type, &recnum, buf, &len); }

    Fd far;
    std::array<unsigned char, 1024> buf{};
    int type = -1, recnum = -1, len = -1;
};

TEST_F(OldSession, RefusedKindsGiveTheirOwnCodeWhateverTheRole)
{
    for (std::uint32_t role : {ZAK_ROLE_CLIENT, ZAK_ROLE_SERVER, ZAK_ROLE_UNSEQUENCED}) {
        com.Actflag = role;
        for (int kind : {ZAK_PDU_OPEN_RSP, ZAK_PDU_CLOSE_RSP, ZAK_PDU_CONN_CLOSE})
            EXPECT_EQ(ZAK_send_data(kind, 0, nullptr, 0), ZAK_ERR_ENVFILE) << role << "/" << kind;
        // ZAK_send refuses two kinds more than the list above: the close request and the reset.
        for (int kind : {ZAK_PDU_OPEN_RSP, ZAK_PDU_CLOSE_REQ, ZAK_PDU_CLOSE_RSP, ZAK_PDU_CONN_CLOSE, ZAK_PDU_RESET})
            EXPECT_EQ(ZAK_send(kind, 0, nullptr, 0), ZAK_ERR_ENVFILE) << role << "/" << kind;
    }
    EXPECT_EQ(last_message(), ""); // no event log
    // A refused kind must also leave nothing on the wire.
    EXPECT_TRUE(quiet(far.get()));
}

TEST_F(OldSession, SequenceArithmeticEvenInTheUnsequencedRole)
{
    com.Actflag = ZAK_ROLE_UNSEQUENCED;
    const unsigned char rec[] = {1};
    ASSERT_EQ(ZAK_send_data(ZAK_PDU_DATA, 3, rec, 1), 0);
    EXPECT_EQ(com.Send_seq_cnt, 3u);
    const auto got = read_pdu(far.get());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->h.send_seq_cnt, 3u);

    // The peer sends count 9 against a held 5. The call reports the break, yet the counter still
    // moves to 9, so one gap does not make later packets fail too.
    com.Recv_seq_cnt = 5;
    write_bytes(far.get(), pdu(hdr(ZAK_PDU_DATA, 9, 2), {1}));
    EXPECT_EQ(ZAK_recv_data(&type, &recnum, buf), ZAK_ERR_OUTOFSEQ);
    EXPECT_EQ(com.Recv_seq_cnt, 9u);
}

TEST_F(OldSession, ClientRulesWhateverTheRole)
{
    // A server-role session would answer an open request; the older
    // generation applies the client rules: closed, nothing to answer.
    com.Actflag = ZAK_ROLE_SERVER;
    // Only the status changes here; the socket stays connected, so the request can still be read.
    com.status = ZAK_ST_CLOSED;
    write_bytes(far.get(), pdu(hdr(ZAK_PDU_OPEN_REQ), {0}));
    ASSERT_EQ(recv(), 0);
    EXPECT_EQ(type, ZAK_PDU_OPEN_REQ);
    EXPECT_TRUE(quiet(far.get()));
    // And client answers while open: a status report.
    com.status = ZAK_ST_OPEN;
    write_bytes(far.get(), pdu(hdr(ZAK_PDU_STS_INQ)));
    ASSERT_EQ(recv(), 0);
    const auto rpt = read_pdu(far.get());
    ASSERT_TRUE(rpt);
    EXPECT_EQ(rpt->h.pdu_kind, ZAK_PDU_STS_RPT);
}

TEST_F(OldSession, FailedWritePrintsNothing)
{
    far.reset();
    const unsigned char d[1000] = {};
    int rc = 0;
    testing::internal::CaptureStderr();
    // The first writes after the peer has gone can still succeed, because the kernel buffers them
    // until the reset arrives. Hence the repeats, up to 50 times 1000 bytes.
    for (int i = 0; i < 50 && rc == 0; ++i)
        rc = ZAK_send_data(ZAK_PDU_DATA_REQ, 0, d, sizeof d);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(rc == -EPIPE || rc == -ECONNRESET) << rc;
}

TEST_F(OldSession, EveryCloseTypeClosesInOrder)
{
    for (int close_type : {0, 1, 2, 5}) {
        SetUp();
        // The test has one thread, so the response must be waiting in the socket before the close
        // call looks for it.
        write_bytes(far.get(), pdu(hdr(ZAK_PDU_CLOSE_RSP)));
        EXPECT_EQ(ZAK_close_client(close_type, 0x07, "x"), 0) << close_type;
        const auto req = read_pdu(far.get());
        ASSERT_TRUE(req);
        EXPECT_EQ(req->h.pdu_kind, ZAK_PDU_CLOSE_REQ) << close_type;
        EXPECT_EQ(req->data, (Bytes{0x07, 'x'}));
        EXPECT_TRUE(sees_eof(far.get()));
        EXPECT_EQ(com.status, ZAK_ST_CLOSED);
    }
    EXPECT_EQ(last_message(), "");
}

TEST_F(OldSession, OutOfSequenceDataIsDeliveredSilentlyAndNothingReachesTheSystemLog)
{
    zt::SyslogCapture log;
    if (!log.available())
        GTEST_SKIP() << log.reason();
    com.Recv_seq_cnt = 5;
    write_bytes(far.get(), pdu(hdr(ZAK_PDU_DATA, 9, 2), {1, 2, 3}));
    // The same gap from 5 to 9 that ZAK_recv_data reports as an error gives 0 here, with all three
    // bytes delivered.
    EXPECT_EQ(recv(), 0);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(com.Recv_seq_cnt, 9u);
    EXPECT_EQ(ZAK_send(ZAK_PDU_RESET, 0, nullptr, 0), ZAK_ERR_ENVFILE);
    write_bytes(far.get(), pdu(hdr(ZAK_PDU_CLOSE_RSP)));
    EXPECT_EQ(ZAK_close_client(7, 0, ""), 0);
    // Without a completed sync the loop below could pass on lines not yet captured.
    ASSERT_TRUE(log.sync());
    for (const auto &l : log.lines())
        EXPECT_EQ(l.find("ZAKN"), std::string::npos) << l;
    EXPECT_EQ(last_message(), "");
}

} // namespace
