// The telemetry receive and close over a real session with a scripted
// server: the data request before every wait, the four outcomes, the close.
#include "tlm_peer.h"

#include "ZAK_all.h"
#include "open_pause.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// The open's two-second pause goes through the clock seam: nothing here sleeps.
const openpause::OpenPauseSkipped skip_open_pause;

using tlmpeer::Bytes;
using tlmpeer::Conn;

constexpr std::array<ZAK_ANT_BAND, ZAK_ANT_BAND_ENTRIES> kAntBand{{{1, 64}}};
const CPN_DATA kSel{{0xFF, 0x05}, {0x07, 0xFF, 0x05, 0xC4}};

// The programs' usual open: type 2 by time range, 16 records a delivery.
int open_usual()
{
    return ZAK_tlm_open_tovane(2, 2, 33, kAntBand, 1, 1, &kSel, 16, "20070123143005",
                               "20070123150000", "");
}

// True when `p` is the one-byte data request for 16 records.
bool is_data_request(const std::optional<tlmpeer::Pdu> &p)
{
    return p && p->h.pdu_kind == ZAK_PDU_DATA_REQ && p->h.rec_num == 0 && p->data == Bytes{0x10};
}

struct Received {
    int rc = -99;
    int kind = -1;
    int len = -1;
    Bytes data;
};

Received receive()
{
    static std::array<unsigned char, 164600> buf;
    Received r;
    r.rc = ZAK_tlm_recv(&r.kind, buf, &r.len);
    if (r.len > 0)
        r.data.assign(buf.begin(), buf.begin() + r.len);
    return r;
}

TEST(TlmRecv, DataRequestBeforeEveryWaitThenServerCloses)
{
    const Bytes record{0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0xAA, 0xBB, 0xCC, 0xDD};
    std::vector<bool> requests;
    bool status_report = false;
    std::optional<Bytes> close_data;
    tlmpeer::Peer peer([&](Conn &c) {
        c.answer_open(0);
        requests.push_back(is_data_request(c.read_pdu())); // first call: silence
        requests.push_back(is_data_request(c.read_pdu()));
        c.send(ZAK_PDU_DATA, record, 1, 1);
        requests.push_back(is_data_request(c.read_pdu()));
        c.send(ZAK_PDU_STS_INQ);
        auto report = c.read_pdu(); // answered by the session layer itself
        status_report = report && report->h.pdu_kind == ZAK_PDU_STS_RPT;
        requests.push_back(is_data_request(c.read_pdu()));
        c.send(ZAK_PDU_CONN_CLOSE);
        close_data = c.answer_close();
    });
    tlmpeer::EnvFile env(peer.port());
    ASSERT_EQ(open_usual(), 0);

    const Received silence = receive();
    EXPECT_EQ(silence.rc, 1);
    EXPECT_EQ(silence.kind, -1); // nothing written
    EXPECT_EQ(silence.len, -1);

    const Received data = receive();
    EXPECT_EQ(data.rc, 0);
    EXPECT_EQ(data.kind, ZAK_PDU_DATA);
    EXPECT_EQ(data.data, record);

    const Received inquiry = receive();
    EXPECT_EQ(inquiry.rc, 0);
    EXPECT_EQ(inquiry.kind, ZAK_PDU_STS_INQ);

    const Received close_req = receive();
    EXPECT_EQ(close_req.rc, 2);
    EXPECT_EQ(close_req.kind, ZAK_PDU_CONN_CLOSE);
    EXPECT_EQ(close_req.len, 0);

    EXPECT_EQ(ZAK_tlm_close(), 0);
    EXPECT_STREQ(msgbuf, "Teleme-session-close( OK )");
    peer.join();
    EXPECT_EQ(requests, std::vector<bool>(4, true));
    EXPECT_TRUE(status_report);
    EXPECT_EQ(close_data, Bytes{0x32}); // the server had asked to close
}

TEST(TlmRecv, TimeOutIsLoggedWithoutNumber)
{
    bool request = false;
    bool eof = false;
    tlmpeer::Peer peer([&](Conn &c) {
        c.answer_open(0);
        request = is_data_request(c.read_pdu());
        eof = c.sees_eof();
    });
    tlmpeer::EnvFile env(peer.port());
    ASSERT_EQ(open_usual(), 0);
    // A response timer that has run out is noticed before the wait.
    com.Tm0_sts = 1;
    com.Tm0_time = 0;
    EXPECT_EQ(receive().rc, ZAK_ERR_TIMEOUT);
    EXPECT_STREQ(msgbuf, "Time-Out Error");
    EXPECT_EQ(ZAK_close_client(2, 0, ""), 0);
    peer.join();
    EXPECT_TRUE(request);
    EXPECT_TRUE(eof);
}

TEST(TlmRecv, ModeZeroOnlyReceives)
{
    const Bytes record{0x04, 0x01, 0x00, 0x00};
    std::optional<tlmpeer::Pdu> next;
    tlmpeer::Peer peer([&](Conn &c) {
        c.answer_open(0);
        c.send(ZAK_PDU_DATA, record, 1, 1);
        next = c.read_pdu(); // must be the close request, not a data request
        if (next && next->h.pdu_kind == ZAK_PDU_CLOSE_REQ)
            c.send(ZAK_PDU_CLOSE_RSP);
    });
    tlmpeer::EnvFile env(peer.port());
    ASSERT_EQ(open_usual(), 0);
    tlm.mode = 0;
    Received r = receive();
    for (int i = 0; i < 10 && r.rc == 1; ++i)
        r = receive();
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.data, record);
    EXPECT_EQ(ZAK_tlm_close(), 0);
    peer.join();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->h.pdu_kind, ZAK_PDU_CLOSE_REQ);
}

TEST(TlmRecv, ServerDropsConnection)
{
    tlmpeer::Peer peer([&](Conn &c) {
        c.answer_open(0);
        c.read_pdu();
        c.close();
    });
    tlmpeer::EnvFile env(peer.port());
    ASSERT_EQ(open_usual(), 0);
    EXPECT_EQ(receive().rc, ZAK_ERR_SVCLOSE);
    EXPECT_STREQ(msgbuf, "PDU Recv Error -10009");
    peer.join();
    // The close cannot be made in order any more; its code is logged.
    const int rc = ZAK_tlm_close();
    EXPECT_NE(rc, 0);
    EXPECT_EQ(std::string(msgbuf), "Teleme-session-close( NG ) " + std::to_string(rc));
}

TEST(TlmRecv, DataRequestRefusedAfterReset)
{
    bool quiet = false;
    tlmpeer::Peer peer([&](Conn &c) {
        c.answer_open(0);
        c.read_pdu();
        c.send(ZAK_PDU_RESET, {0x30});
        quiet = c.sees_eof(); // the client closes; no further request comes
    });
    tlmpeer::EnvFile env(peer.port());
    ASSERT_EQ(open_usual(), 0);
    const Received reset = receive();
    EXPECT_EQ(reset.rc, 0);
    EXPECT_EQ(reset.kind, ZAK_PDU_RESET);
    EXPECT_EQ(receive().rc, ZAK_ERR_SEQ);
    EXPECT_STREQ(msgbuf, "PDU Send Error -10002");
    peer.join();
    EXPECT_TRUE(quiet);
}

TEST(TlmRecv, NullOutputsAreRefused)
{
    std::array<unsigned char, 16> buf{};
    int v = 0;
    EXPECT_EQ(ZAK_tlm_recv(nullptr, buf, &v), ZAK_ERR_PARAM);
    EXPECT_EQ(ZAK_tlm_recv(&v, buf, nullptr), ZAK_ERR_PARAM);
    EXPECT_STREQ(msgbuf, "Input Parameter Error");
}

} // namespace
