// The telemetry receive that asks ahead, over a real session with a scripted
// server: the same PDUs in the same order as ZAK_tlm_recv's loop gives, the
// data request after a data PDU sent before the call returns, none after an
// empty wait, another PDU or the close request, the wait-only form that takes
// what was asked for and asks for nothing, and a failed request sent ahead
// reported by the call after it.
#include "tlm_peer.h"

#include "ZAK_all.h"
#include "open_pause.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace {

const openpause::OpenPauseSkipped skip_open_pause;

using tlmpeer::Bytes;
using tlmpeer::Conn;

constexpr std::array<ZAK_ANT_BAND, ZAK_ANT_BAND_ENTRIES> kAntBand{{{1, 64}}};
const CPN_DATA kSel{{0xFF, 0x05}, {0x07, 0xFF, 0x05, 0xC4}};
const Bytes kRecord{0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0xAA, 0xBB, 0xCC, 0xDD};

int open_usual()
{
    return ZAK_tlm_open_tovane(2, 2, 33, kAntBand, 1, 1, &kSel, 16, "20070123143005",
                               "20070123150000", "");
}

bool is_data_request(const std::optional<tlmpeer::Pdu> &p)
{
    return p && p->h.pdu_kind == ZAK_PDU_DATA_REQ && p->h.rec_num == 0 && p->data == Bytes{0x10};
}

struct Received {
    int rc = -99;
    int kind = -1;
    Bytes data;
};

Received receive(int ask = ZAK_TLM_ASK_AHEAD)
{
    static std::array<unsigned char, 164600> buf;
    Received r;
    int len = -1;
    r.rc = ZAK_tlm_recv_ahead(&r.kind, buf, &len, ask);
    if (len > 0)
        r.data.assign(buf.begin(), buf.begin() + len);
    return r;
}

// Waits for the peer's word that it read the request sent ahead, while the
// client makes no call.
bool peer_saw(std::future<bool> &seen)
{
    return seen.wait_for(std::chrono::seconds(5)) == std::future_status::ready && seen.get();
}

TEST(TlmRecvAhead, SameWireAsAskingEachTimeWithTheRequestSentOnReceipt)
{
    std::vector<std::string> wire;  // what the peer read, in order
    std::promise<bool> after_first, after_second;
    auto seen_first = after_first.get_future();
    auto seen_second = after_second.get_future();
    tlmpeer::Peer peer([&](Conn &c) {
        c.answer_open(0);
        const auto note = [&wire](const std::optional<tlmpeer::Pdu> &p) {
            wire.push_back(is_data_request(p) ? "request" : p ? "kind " + std::to_string(p->h.pdu_kind) : "none");
            return is_data_request(p);
        };
        note(c.read_pdu());  // the first call: silence
        note(c.read_pdu());  // asked again after the empty wait
        c.send(ZAK_PDU_DATA, kRecord, 1, 1);
        after_first.set_value(note(c.read_pdu()));  // before the client calls again
        c.send(ZAK_PDU_DATA, kRecord, 2, 1);
        after_second.set_value(note(c.read_pdu()));
        c.send(ZAK_PDU_STS_INQ);
        note(c.read_pdu());  // the status report, by the session layer
        note(c.read_pdu());  // the next call's request: none was sent ahead of it
        c.send(ZAK_PDU_CONN_CLOSE);
        c.answer_close();
        wire.push_back("closed");
    });
    tlmpeer::EnvFile env(peer.port());
    ASSERT_EQ(open_usual(), 0);
    EXPECT_EQ(tlm.ahead, 0);

    EXPECT_EQ(receive().rc, 1);
    EXPECT_EQ(tlm.ahead, 0);  // an empty wait: the next call asks again

    const Received first = receive();
    EXPECT_EQ(first.rc, 0);
    EXPECT_EQ(first.data, kRecord);
    EXPECT_EQ(tlm.ahead, 1);
    EXPECT_TRUE(peer_saw(seen_first));

    const Received second = receive();  // sends nothing before its wait
    EXPECT_EQ(second.rc, 0);
    EXPECT_EQ(second.data, kRecord);
    EXPECT_TRUE(peer_saw(seen_second));

    const Received inquiry = receive();
    EXPECT_EQ(inquiry.rc, 0);
    EXPECT_EQ(inquiry.kind, ZAK_PDU_STS_INQ);
    EXPECT_EQ(tlm.ahead, 0);  // only a data PDU is followed by a request at once

    const Received close_req = receive();
    EXPECT_EQ(close_req.rc, 2);
    EXPECT_EQ(close_req.kind, ZAK_PDU_CONN_CLOSE);
    EXPECT_EQ(tlm.ahead, 0);
    EXPECT_EQ(ZAK_tlm_close(), 0);
    peer.join();
    EXPECT_EQ(wire, (std::vector<std::string>{"request", "request", "request", "request", "kind 7", "request",
                                              "closed"}));
}

// A caller interrupted with a request on its way takes the answer and asks
// for nothing more: the next PDU the server reads is the close request.
TEST(TlmRecvAhead, WaitOnlyTakesWhatWasAskedForAndAsksNothing)
{
    std::optional<tlmpeer::Pdu> after;
    std::promise<void> asked;
    auto asked_done = asked.get_future();
    tlmpeer::Peer peer([&](Conn &c) {
        c.answer_open(0);
        c.read_pdu();
        c.send(ZAK_PDU_DATA, kRecord, 1, 1);
        c.read_pdu();  // sent ahead
        asked.set_value();
        c.send(ZAK_PDU_DATA, kRecord, 2, 1);
        after = c.read_pdu();
        if (after && after->h.pdu_kind == ZAK_PDU_CLOSE_REQ)
            c.send(ZAK_PDU_CLOSE_RSP);
    });
    tlmpeer::EnvFile env(peer.port());
    ASSERT_EQ(open_usual(), 0);
    EXPECT_EQ(receive().rc, 0);
    ASSERT_EQ(asked_done.wait_for(std::chrono::seconds(5)), std::future_status::ready);

    Received answer = receive(ZAK_TLM_WAIT_ONLY);
    for (int i = 0; i < 10 && answer.rc == 1; ++i) {
        EXPECT_EQ(tlm.ahead, 1);  // an empty slice: still on its way
        answer = receive(ZAK_TLM_WAIT_ONLY);
    }
    EXPECT_EQ(answer.rc, 0);
    EXPECT_EQ(answer.data, kRecord);
    EXPECT_EQ(tlm.ahead, 0);  // no request after it
    EXPECT_EQ(receive(ZAK_TLM_WAIT_ONLY).rc, 1);  // nothing on its way: nothing sent
    EXPECT_EQ(ZAK_tlm_close(), 0);
    peer.join();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->h.pdu_kind, ZAK_PDU_CLOSE_REQ);
}

// The request sent ahead could not leave: the call that would have sent it
// reports the failure as ZAK_tlm_recv reports its own, and sends nothing.
TEST(TlmRecvAhead, AFailedRequestSentAheadIsTheNextCallsResult)
{
    tlmpeer::Peer peer([&](Conn &c) {
        c.answer_open(0);
        c.answer_close();
    });
    tlmpeer::EnvFile env(peer.port());
    ASSERT_EQ(open_usual(), 0);
    tlm.ahead = -32;  // what a send ahead to a broken connection leaves
    EXPECT_EQ(receive().rc, -32);
    EXPECT_STREQ(msgbuf, "PDU Send Error -32");
    EXPECT_EQ(tlm.ahead, 0);
    EXPECT_EQ(ZAK_tlm_close(), 0);  // the server read no data request
    peer.join();
}

TEST(TlmRecvAhead, NullOutputsAreRefusedAndTheOpenForgetsTheLastSession)
{
    std::array<unsigned char, 16> buf{};
    int v = 0;
    EXPECT_EQ(ZAK_tlm_recv_ahead(nullptr, buf, &v, ZAK_TLM_ASK_AHEAD), ZAK_ERR_PARAM);
    EXPECT_EQ(ZAK_tlm_recv_ahead(&v, buf, nullptr, ZAK_TLM_ASK_AHEAD), ZAK_ERR_PARAM);
    EXPECT_STREQ(msgbuf, "Input Parameter Error");
    tlm.ahead = 1;
    tlmpeer::Peer peer([&](Conn &c) {
        c.answer_open(0);
        c.answer_close();
    });
    tlmpeer::EnvFile env(peer.port());
    ASSERT_EQ(open_usual(), 0);
    EXPECT_EQ(tlm.ahead, 0);
    EXPECT_EQ(ZAK_tlm_close(), 0);
    peer.join();
}

} // namespace
