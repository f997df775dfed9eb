// PDU header wire form, and whole PDUs written and read over a loopback
// connection: sequence arithmetic, version and length checks, oversized data.
#include "session_peer.h"

#include "internal/pdu_header.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <vector>

namespace {

using namespace peer;

// Neighbouring fields hold different bytes, so a swapped field or byte order shows up in the
// comparison. The same bytes are then decoded again to check the way back.
TEST(SessionPdu, HeaderIsBigEndianAtFixedOffsets)
{
    PduHeader h;
    h.flag_ver = 0x41;
    h.pdu_kind = 0x80;
    h.send_seq_cnt = 0x01020304;
    h.recv_seq_cnt = 0xA1B2C3D4;
    h.data_kind = 0x0203;
    h.moto_id = {1, 2, 3, 4, 5, 6};
    h.saki_id = {0xA, 0xB, 0xC, 0xD, 0xE, 0xF};
    h.session_id = 7;
    h.t_mode = 3;
    h.pdu_len = 0x00010020;
    h.rec_num = 0xBEEF;
    // The offsets are 0 flag_ver, 1 pdu_kind, 2 send_seq_cnt, 6 recv_seq_cnt, 10 data_kind, 12
    // moto_id, 18 saki_id, 24 session_id, 25 t_mode, 26 pdu_len and 30 rec_num, 32 bytes in all.
    const std::vector<unsigned char> want = {0x41, 0x80, 1,   2,   3,   4,   0xA1, 0xB2, 0xC3, 0xD4, 2,
                                             3,    1,    2,   3,   4,   5,   6,    0xA,  0xB,  0xC,  0xD,
                                             0xE,  0xF,  7,   3,   0,   1,   0,    0x20, 0xBE, 0xEF};
    // With true the helper keeps pdu_len as set in the header, here 0x00010020, although there is
    // no data field to match it.
    const Bytes wire = pdu(h, {}, true);
    EXPECT_EQ(wire, want);
    const PduHeader back = zak::internal::decode_header(std::span<const unsigned char, 32>(wire.data(), 32));
    EXPECT_EQ(back.send_seq_cnt, h.send_seq_cnt);
    EXPECT_EQ(back.recv_seq_cnt, h.recv_seq_cnt);
    EXPECT_EQ(back.data_kind, h.data_kind);
    EXPECT_EQ(back.moto_id, h.moto_id);
    EXPECT_EQ(back.saki_id, h.saki_id);
    EXPECT_EQ(back.pdu_len, h.pdu_len);
    EXPECT_EQ(back.rec_num, h.rec_num);
}

// The library holds one end of a loopback connection as an already open client session, and the
// test plays the peer through the other end, so no open handshake is needed.
class SessionPduIo : public testing::Test {
protected:
    void SetUp() override
    {
        auto [lib, p] = tcp_pair();
        far = std::move(p);
        open_client_session(std::move(lib), ZAK_TMODE_UNACK);
    }
    int recv(std::span<unsigned char> b) { return ZAK_recv_data(&type, &recnum, b); }

    Fd far;
    // The -5 in type and recnum marks "not written"; the tests of rejected headers rely on it.
    int type = -5;
    int recnum = -5;
    std::array<unsigned char, 256> buf{};
};

// The stored count plus the record count, with 0xFFFFFFFF written as 1.
TEST_F(SessionPduIo, SendSequenceCountAcrossTheWrap)
{
    // 0xFFFFFFF0 + 15 is 0xFFFFFFFF and goes out as 1, while 0xFFFFFFF0 + 16 wraps to 0 and goes
    // out as 0. Only the one value 0xFFFFFFFF is replaced; 0 is a normal count.
    struct {
        std::uint32_t stored;
        int recnum;
        int kind;
        std::uint32_t in_header, stored_after;
    } cases[] = {
        {0, 3, ZAK_PDU_DATA, 3, 3},
        {3, 0, ZAK_PDU_STS_INQ, 3, 3},
        {0xFFFFFFF0u, 15, ZAK_PDU_DATA, 1, 1},
        {0xFFFFFFF0u, 16, ZAK_PDU_DATA, 0, 0},
        {0xFFFFFFF0u, 15, ZAK_PDU_DATA_REQ, 1, 0xFFFFFFF0u}, // only data PDUs advance it
    };
    for (const auto &c : cases) {
        com.Send_seq_cnt = c.stored;
        com.Recv_seq_cnt = 0x11223344;
        const unsigned char data[] = {1, 2};
        ASSERT_EQ(ZAK_send_data(c.kind, c.recnum, data, 2), 0);
        const auto got = read_pdu(far.get());
        ASSERT_TRUE(got);
        EXPECT_EQ(got->h.flag_ver, 0x41);
        EXPECT_EQ(got->h.pdu_kind, c.kind);
        EXPECT_EQ(got->h.send_seq_cnt, c.in_header) << c.stored << "+" << c.recnum;
        EXPECT_EQ(got->h.recv_seq_cnt, 0x11223344u);
        EXPECT_EQ(got->h.rec_num, c.recnum);
        EXPECT_EQ(got->h.session_id, 7);
        EXPECT_EQ(got->h.t_mode, 3);
        EXPECT_EQ(got->h.data_kind, 2);
        // The length covers the 32-byte header as well as the two data bytes.
        EXPECT_EQ(got->h.pdu_len, 34u);
        EXPECT_EQ(got->data, (Bytes{1, 2}));
        EXPECT_EQ(com.Send_seq_cnt, c.stored_after);
        EXPECT_EQ(0, std::memcmp(&head, got->wire.data(), 32)); // head holds the header built
    }
}

// Which kinds may be sent depends on the role in Actflag: a client may not send responses or the
// connection close, and a server may not send the open and close requests.
TEST_F(SessionPduIo, RefusedKindsWriteNothing)
{
    for (int kind : {ZAK_PDU_OPEN_RSP, ZAK_PDU_CLOSE_RSP, ZAK_PDU_CONN_CLOSE}) {
        EXPECT_EQ(ZAK_send_data(kind, 0, nullptr, 0), ZAK_ERR_PARAM) << kind;
    }
    com.Actflag = ZAK_ROLE_SERVER;
    for (int kind : {ZAK_PDU_OPEN_REQ, ZAK_PDU_CLOSE_REQ})
        EXPECT_EQ(ZAK_send_data(kind, 0, nullptr, 0), ZAK_ERR_PARAM) << kind;
    // Larger than one PDU can carry: refused before anything is written.
    static std::array<unsigned char, 65568> big{};
    com.Actflag = ZAK_ROLE_CLIENT;
    EXPECT_EQ(ZAK_send_data(ZAK_PDU_DATA, 1, big.data(), 65568), ZAK_ERR_PARAM);
    EXPECT_EQ(ZAK_send_data(ZAK_PDU_DATA, 1, big.data(), -1), ZAK_ERR_PARAM);
    // The refused calls left the count at 0 and put nothing on the wire. Both must be checked
    // before the valid send below, which changes them.
    EXPECT_EQ(com.Send_seq_cnt, 0u);
    EXPECT_TRUE(quiet(far.get()));
    // The largest PDU goes out whole.
    ASSERT_EQ(ZAK_send_data(ZAK_PDU_DATA, 1, big.data(), 65567), 0);
    // The PDU is sent and read in one thread, so the socket buffers have to take all of it before
    // this read starts. Its length is 65567 + 32 = 65599.
    const auto got = read_pdu(far.get());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->h.pdu_len, 65599u);
}

// A first byte of 1 gives ZAK_DS_SENDING without acknowledgement and ZAK_DS_TRANSFERRING with it,
// and a first byte of 4 gives ZAK_DS_IDLE.
TEST_F(SessionPduIo, DataStateFollowsTheFirstByteOfDataSentWhileOpen)
{
    struct {
        int t_mode;
        unsigned char first;
        std::uint32_t want;
    } cases[] = {{ZAK_TMODE_UNACK, 1, ZAK_DS_SENDING}, {ZAK_TMODE_ACK, 1, ZAK_DS_TRANSFERRING},
                 {ZAK_TMODE_UNACK, 4, ZAK_DS_IDLE}};
    for (const auto &c : cases) {
        com.T_mode = static_cast<std::uint32_t>(c.t_mode);
        com.Data_sts = 9;
        ASSERT_EQ(ZAK_send_data(ZAK_PDU_DATA, 1, &c.first, 1), 0);
        EXPECT_EQ(com.Data_sts, c.want);
        // Takes the PDU off the connection so that the next case starts with an empty stream.
        ASSERT_TRUE(read_pdu(far.get()));
    }
}

// A write to a closed connection normally raises SIGPIPE, which would end the test program. The
// error has to come back as a negated errno instead, with a single line on stderr for the one
// failing write.
TEST_F(SessionPduIo, WriteToAClosedPeerFailsWithoutEndingTheProcess)
{
    far.reset();
    const unsigned char d[1000] = {};
    int rc = 0;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 50 && rc == 0; ++i) // the first writes may still be accepted
        rc = ZAK_send_data(ZAK_PDU_DATA_REQ, 0, d, sizeof d);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(rc == -EPIPE || rc == -ECONNRESET) << rc;
    EXPECT_EQ(err, "ZAK_send_data() call send() NG ret = [-1] \n");
}

// The expected count is the stored one plus rec_num. In the second case 5 + 2 = 7 but the header
// says 9, so the call reports the error and stores 9, which lets 9 + 1 = 10 pass next. In the
// fifth case a received 0xFFFFFFFF does not match the expected 1, and it is stored as 1 too.
TEST_F(SessionPduIo, ReceiveSequenceCheckAndResynchronisation)
{
    struct {
        std::uint32_t stored;
        std::uint16_t rec_num;
        std::uint32_t send_seq;
        int result;
        std::uint32_t stored_after;
    } cases[] = {
        {0, 5, 5, 0, 5},
        {5, 2, 9, ZAK_ERR_OUTOFSEQ, 9},       // resynchronised on the sender
        {9, 1, 10, 0, 10},                    // and in step again
        {0xFFFFFFF0u, 15, 1, 0, 1},           // 0xFFFFFFFF is skipped
        {0xFFFFFFF0u, 15, 0xFFFFFFFFu, ZAK_ERR_OUTOFSEQ, 1},
        {0xFFFFFFF0u, 16, 0, 0, 0},
    };
    for (const auto &c : cases) {
        com.Recv_seq_cnt = c.stored;
        write_bytes(far.get(), pdu(hdr(ZAK_PDU_DATA, c.send_seq, c.rec_num), {1, 2, 3}));
        EXPECT_EQ(recv(buf), c.result);
        EXPECT_EQ(com.Recv_seq_cnt, c.stored_after);
        // Kind, record count, length and data are delivered even when the sequence is wrong, so
        // the error does not mean that the PDU was lost.
        EXPECT_EQ(type, ZAK_PDU_DATA);
        EXPECT_EQ(recnum, c.rec_num);
        EXPECT_EQ(Pdulen, 35u);
        EXPECT_EQ(buf[2], 3);
    }
    // No data field: no check, whatever the header says.
    com.Recv_seq_cnt = 4;
    // With data this would fail, since 4 + 5 is not 77; without data the count is neither checked
    // nor moved.
    write_bytes(far.get(), pdu(hdr(ZAK_PDU_DATA, 77, 5)));
    EXPECT_EQ(recv(buf), 0);
    EXPECT_EQ(com.Recv_seq_cnt, 4u);
    // Other kinds are not checked.
    write_bytes(far.get(), pdu(hdr(ZAK_PDU_STS_INQ, 77, 5), {1}));
    EXPECT_EQ(recv(buf), 0);
    EXPECT_EQ(com.Recv_seq_cnt, 4u);
}

// The upper four bits of flag_ver must be 4 and the lower four are free, so 0x40 and 0x4F pass
// while 0x31 and 0x51 do not. The length includes the header, so anything below 32 is rejected.
TEST_F(SessionPduIo, VersionAndLengthChecks)
{
    struct {
        unsigned char flag_ver;
        std::uint32_t pdu_len;
        int result;
    } cases[] = {
        {0x4F, 33, 0}, {0x40, 33, 0}, {0x51, 33, -1}, {0x31, 33, -1}, {0x41, 31, -1}, {0x41, 0, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int{c.flag_ver} << " len " << std::dec << c.pdu_len);
        // A fresh connection each time: a rejected header leaves the stream out of step.
        auto [lib, p] = tcp_pair();
        com.Sock_id = static_cast<std::uint32_t>(lib.release());
        // Marker values: a rejected header must leave Pdulen, type and recnum as they are,
        // although head is already overwritten.
        Pdulen = 1234;
        type = recnum = -5;
        PduHeader h = hdr(ZAK_PDU_DATA_REQ, 0, 3);
        h.flag_ver = c.flag_ver;
        h.pdu_len = c.pdu_len;
        // The true keeps the length under test, such as 31, in place of the real one.
        write_bytes(p.get(), pdu(h, {9}, true));
        EXPECT_EQ(recv(buf), c.result);
        EXPECT_EQ(head.Flag_ver, c.flag_ver); // head holds the header read
        if (c.result == 0) {
            EXPECT_EQ(type, ZAK_PDU_DATA_REQ);
            EXPECT_EQ(Pdulen, 33u);
        } else {
            EXPECT_EQ(type, -5);
            EXPECT_EQ(recnum, -5);
            EXPECT_EQ(Pdulen, 1234u);
        }
        ::close(static_cast<int>(com.Sock_id));
    }
}

TEST_F(SessionPduIo, DataFieldLargerThanTheBufferIsDroppedAndTheStreamStaysInStep)
{
    // The caller's buffer is the first 8 bytes; the bytes after it must stay as they are.
    std::array<unsigned char, 20> mem{};
    mem.fill(0xAA);
    const auto small = std::span(mem).first(8);
    Bytes field(300);
    for (std::size_t i = 0; i < field.size(); ++i)
        field[i] = static_cast<unsigned char>(i);
    write_bytes(far.get(), pdu(hdr(ZAK_PDU_DATA, 1, 1), field));
    write_bytes(far.get(), pdu(hdr(ZAK_PDU_STS_INQ), {0x55}));

    EXPECT_EQ(recv(small), ZAK_ERR_TOOBIG);
    EXPECT_EQ(Bytes(mem.begin(), mem.begin() + 8), (Bytes{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(std::all_of(mem.begin() + 8, mem.end(), [](unsigned char b) { return b == 0xAA; }));
    // Pdulen reports the full length, 300 + 32, although only 8 data bytes were kept. The receive
    // count stays 0 even though the header's 1 was the expected next value, so a dropped PDU does
    // not advance it.
    EXPECT_EQ(Pdulen, 332u);
    EXPECT_EQ(com.Recv_seq_cnt, 0u);
    // The next PDU is read whole.
    EXPECT_EQ(recv(small), 0);
    EXPECT_EQ(type, ZAK_PDU_STS_INQ);
    EXPECT_EQ(small[0], 0x55);
}

TEST_F(SessionPduIo, PeerClosingInsideAPduIsServerSideClose)
{
    const Bytes whole = pdu(hdr(ZAK_PDU_DATA, 1, 1), Bytes(40, 7));
    // The PDU is 72 bytes long: the cuts fall before it, inside the header, and 18 bytes into its
    // 40 bytes of data.
    for (std::size_t cut : {std::size_t{0}, std::size_t{10}, std::size_t{50}}) {
        auto [lib, p] = tcp_pair();
        com.Sock_id = static_cast<std::uint32_t>(lib.release());
        write_bytes(p.get(), Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
        p.reset();
        EXPECT_EQ(recv(buf), ZAK_ERR_SVCLOSE) << "cut after " << cut;
        ::close(static_cast<int>(com.Sock_id));
    }
}

} // namespace
