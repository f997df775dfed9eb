// The older generation's telemetry session against a scripted server: the
// type-1 and type-2 requests on the wire, the receive with and without data
// requests, the close, and no log line anywhere.
#include "tlm_peer.h"

#include "ZAK_all.h"
#include "open_pause.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <string>

namespace {

// The open's two-second pause goes through the clock seam: nothing here sleeps.
const openpause::OpenPauseSkipped skip_open_pause;

using tlmpeer::Bytes;
using tlmpeer::Conn;
using tlmpeer::Wire;

const CPN_DATA kSel{{0xFF, 0x05}, {0x07, 0xFF, 0x05, 0xC4}};

struct Received {
    int rc = -99;
    int kind = -1;
    Bytes data;
};

Received receive()
{
    static std::array<unsigned char, 164600> buf;
    Received r;
    int len = 0;
    r.rc = ZAK_tlm_recv(&r.kind, buf, &len);
    if (r.rc == 0 || r.rc == 2)
        r.data.assign(buf.begin(), buf.begin() + len);
    return r;
}

class OldTlmSession : public testing::Test {
protected:
    void SetUp() override { std::snprintf(msgbuf, sizeof msgbuf, "%s", "untouched"); }
    void TearDown() override { EXPECT_STREQ(msgbuf, "untouched"); } // nothing logged
};

// Type 1, found through "./SOCKFILE": satellite, antenna, band, one selector
// (11 bytes, data type 1); afterwards the receive only waits.
TEST_F(OldTlmSession, Type1RequestAndNoDataRequests)
{
    std::optional<tlmpeer::Pdu> req;
    std::optional<tlmpeer::Pdu> next;
    const Bytes record{0x00, 0x01, 0x02};
    tlmpeer::Peer peer([&](Conn &c) {
        req = c.answer_open(0);
        c.send(ZAK_PDU_DATA, record, 1, 1);
        next = c.read_pdu(); // the close request: no data request came first
        if (next && next->h.pdu_kind == ZAK_PDU_CLOSE_REQ)
            c.send(ZAK_PDU_CLOSE_RSP);
    });
    zt::TempDir dir;
    zt::write_file(dir.file("SOCKFILE"), "1 " + std::to_string(peer.port()) +
                                             " 0a1b2c3d4e5f 0F0E0D0C0B0A 127.0.0.1\n");
    unsetenv("TLMPATH");
    std::string here(4096, '\0');
    ASSERT_NE(getcwd(here.data(), here.size()), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);

    const int rc = ZAK_tlm_open(1, 0, 33, 0x103, 128, 2, 1, &kSel, 16, nullptr, nullptr, nullptr);
    EXPECT_EQ(chdir(here.c_str()), 0);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(tlm.mode, 1);

    const Received data = receive();
    EXPECT_EQ(data.rc, 0);
    EXPECT_EQ(data.data, record);
    EXPECT_EQ(receive().rc, 1); // nothing sent, nothing arrived
    EXPECT_EQ(ZAK_tlm_close(), 0);
    peer.join();

    ASSERT_TRUE(req);
    EXPECT_EQ(req->h.pdu_kind, ZAK_PDU_OPEN_REQ);
    EXPECT_EQ(req->h.data_kind, 1);
    EXPECT_EQ(req->h.t_mode, ZAK_TMODE_UNACK);
    EXPECT_EQ(req->data, (Bytes{0x21, 0x03, 0x80, 0x01, 0x20, 0xFF, 0x05, 0x07, 0xFF, 0x05, 0xC4}));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->h.pdu_kind, ZAK_PDU_CLOSE_REQ);
    EXPECT_EQ(next->data, Bytes{0x00});
}

// Type 2 by time range: 36 bytes with antenna and band at 26 and 27, data
// type 2; a data request for 20 records before the wait; the server's close.
TEST_F(OldTlmSession, Type2RequestThenServerCloses)
{
    std::optional<tlmpeer::Pdu> req;
    std::optional<tlmpeer::Pdu> data_req;
    std::optional<Bytes> close_data;
    tlmpeer::Peer peer([&](Conn &c) {
        req = c.answer_open(0);
        data_req = c.read_pdu();
        c.send(ZAK_PDU_CONN_CLOSE);
        close_data = c.answer_close();
    });
    tlmpeer::EnvFile env(peer.port());

    ASSERT_EQ(ZAK_tlm_open(2, 2, 33, 7, 241, 1, 1, &kSel, 20, "20080301000000", "20081231235959", "x"), 0);
    EXPECT_EQ(tlm.mode, 2);
    const Received r = receive();
    EXPECT_EQ(r.rc, 2);
    EXPECT_EQ(r.kind, ZAK_PDU_CONN_CLOSE);
    EXPECT_EQ(ZAK_tlm_close(), 0);
    peer.join();

    ASSERT_TRUE(req);
    EXPECT_EQ(req->h.data_kind, 2);
    EXPECT_EQ(req->h.moto_id, tlmpeer::kId1);
    EXPECT_EQ(req->h.saki_id, tlmpeer::kId2);
    const Bytes want = Wire{}
                           .zeros(5)({0x20, 0x08, 0x00, 0x61, 0x00, 0x00, 0x00, 0x00, 0x00})
                           ({0x20, 0x08, 0x03, 0x66, 0x23, 0x59, 0x59, 0x00, 0x00})
                           ({0x01, 0x14, 0x21, 0x07, 0xF1, 0x01})
                           ({0x10, 0xFF, 0x05, 0x07, 0xFF, 0x05, 0xC4})
                           .bytes();
    EXPECT_EQ(req->data, want);
    ASSERT_TRUE(data_req);
    EXPECT_EQ(data_req->h.pdu_kind, ZAK_PDU_DATA_REQ);
    EXPECT_EQ(data_req->data, Bytes{0x14});
    EXPECT_EQ(close_data, Bytes{0x32});
}

// Failures of the receive and the close come back as codes, unlogged.
TEST_F(OldTlmSession, FailuresAreReturnedSilently)
{
    tlmpeer::Peer peer([](Conn &c) {
        c.answer_open(0);
        c.read_pdu();
        c.close();
    });
    tlmpeer::EnvFile env(peer.port());
    ASSERT_EQ(ZAK_tlm_open(2, 2, 33, 1, 64, 1, 1, &kSel, 16, "20070123143005", "", ""), 0);
    EXPECT_EQ(receive().rc, ZAK_ERR_SVCLOSE);
    peer.join();
    EXPECT_NE(ZAK_tlm_close(), 0);
}

} // namespace
