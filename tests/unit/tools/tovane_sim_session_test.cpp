// tovane_sim served to the library's own client operations over loopback:
// a whole generated pass, request selection, ready-made records, the older
// request layouts and every fault the simulator can stage.
#include "ZAK_all.h"
#include "chain.h"
#include "record/tlm_record.h"
#include "open_pause.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The open's two-second pause goes through the clock seam: nothing here sleeps.
const openpause::OpenPauseSkipped skip_open_pause;

using zt::Bytes;
using Clock = std::chrono::steady_clock;

CPN_DATA sel(unsigned apid, unsigned apid_mask, unsigned vcid, unsigned vcid_mask)
{
    return CPN_DATA{{static_cast<unsigned char>(vcid_mask), static_cast<unsigned char>(vcid)},
                    {static_cast<unsigned char>(apid_mask >> 8), static_cast<unsigned char>(apid_mask),
                     static_cast<unsigned char>(apid >> 8), static_cast<unsigned char>(apid)}};
}

struct Request {
    int cpn_type = 1;
    std::vector<CPN_DATA> sels{sel(0, 0, 0, 0)};
    int band = 241;
    int ant = 1;
    int max_records = 16;
    std::string start = "20060902123456";
    std::string end = "";
};

// What one session brought: every PDU the client was handed, and how the
// receive loop ended (2: connection close request, negative: failure,
// 1: nothing more within the time allowed).
struct Outcome {
    int rc = 1;
    std::vector<int> kinds;
    std::vector<Bytes> data;
};

class SimSession : public testing::Test {
protected:
    zt::TempDir dir;
    zt::Sim sim;

    void start(std::vector<std::string> args)
    {
        args.insert(args.end(), {"--log", dir.file("sim.log"), "--packet-list", dir.file("list")});
        sim = zt::start_sim(args);
        zt::write_envfile(dir.file("sockfile"), sim.port);
        ::setenv("TLMPATH", dir.file("sockfile").c_str(), 1);
    }
    void timers(const char *seconds)
    {
        ::setenv("TIME0", seconds, 1);
        ::setenv("TIME1", seconds, 1);
    }
    void SetUp() override { timers("10"); }

    static int open(const Request &r)
    {
        std::array<ZAK_ANT_BAND, ZAK_ANT_BAND_ENTRIES> ab{};
        ab[0] = ZAK_ANT_BAND{r.ant, r.band};
        return ZAK_tlm_open_tovane(2, 2, 33, ab, r.cpn_type, static_cast<int>(r.sels.size()), r.sels.data(),
                                   r.max_records, r.start.c_str(), r.end.c_str(), "");
    }

    // Receives until the connection close request, a failure, `max_data`
    // data PDUs, or `quiet` without anything.
    static Outcome receive(std::chrono::milliseconds quiet = std::chrono::seconds(20), std::size_t max_data = 100000)
    {
        static std::array<unsigned char, prog::rec::RECV_BUF_LEN> buf;
        Outcome o;
        auto last = Clock::now();
        std::size_t ndata = 0;
        while (Clock::now() - last < quiet && ndata < max_data) {
            int kind = -1, len = 0;
            o.rc = ZAK_tlm_recv(&kind, buf, &len);
            if (o.rc == 1)
                continue;
            if (o.rc < 0)
                return o;
            last = Clock::now();
            o.kinds.push_back(kind);
            o.data.emplace_back(buf.begin(), buf.begin() + len);
            ndata += kind == ZAK_PDU_DATA;
            if (o.rc == 2)
                return o;
        }
        o.rc = 1;
        return o;
    }

    std::vector<zt::Pdu> log() const { return zt::read_sim_log(dir.file("sim.log")); }
};

std::vector<prog::rec::Record> records_of(const Bytes &delivery)
{
    std::vector<prog::rec::Record> out;
    prog::rec::Walk w(delivery);
    prog::rec::Record r;
    while (w.next(r))
        out.push_back(r);
    return out;
}

// The data records of all data PDUs, in order.
std::vector<prog::rec::Record> data_records(const Outcome &o)
{
    std::vector<prog::rec::Record> out;
    for (std::size_t i = 0; i < o.kinds.size(); ++i)
        if (o.kinds[i] == ZAK_PDU_DATA)
            for (const auto &r : records_of(o.data[i]))
                if (r.kind() == prog::rec::KIND_DATA)
                    out.push_back(r);
    return out;
}

std::size_t count_kind(const Outcome &o, int kind)
{
    return static_cast<std::size_t>(std::count(o.kinds.begin(), o.kinds.end(), kind));
}

Bytes to_bytes(std::span<const unsigned char> s) { return Bytes(s.begin(), s.end()); }

std::string time_of(const prog::rec::Record &r)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02x%02x/%x%02x %02x:%02x:%02x.%02x%02x", r.at(14), r.at(15), r.at(16) & 0x0F,
                  r.at(17), r.at(18), r.at(19), r.at(20), r.at(21), r.at(22));
    return buf;
}

// ---------------------------------------------------------------------------

TEST_F(SimSession, GeneratedPassWholeSession)
{
    start({"--generate", "400", "--seed", "7"});
    Request req;
    req.max_records = 7;
    ASSERT_EQ(open(req), 0);
    EXPECT_EQ(com.Session_id, 1u);
    Outcome o = receive();
    ASSERT_EQ(o.rc, 2);
    EXPECT_EQ(o.kinds.back(), ZAK_PDU_CONN_CLOSE);
    ASSERT_EQ(ZAK_tlm_close(), 0);
    EXPECT_EQ(sim.proc.wait(), 0);

    // The first-data record comes alone; the last-data record ends the last delivery.
    ASSERT_EQ(o.kinds.front(), ZAK_PDU_DATA);
    auto first = records_of(o.data.front());
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].kind(), prog::rec::KIND_FIRST);
    std::size_t last_data = o.kinds.size() - 2;
    ASSERT_EQ(o.kinds[last_data], ZAK_PDU_DATA);
    EXPECT_EQ(records_of(o.data[last_data]).back().kind(), prog::rec::KIND_LAST);
    for (std::size_t i = 0; i < o.kinds.size(); ++i) {
        if (o.kinds[i] == ZAK_PDU_DATA) {
            EXPECT_LE(records_of(o.data[i]).size(), 7u) << "delivery " << i;
        }
    }

    // Nothing lost: the list of served packets is what the client got.
    auto recs = data_records(o);
    auto listed = zt::read_packet_list(dir.file("list"));
    ASSERT_EQ(recs.size(), 400u);
    ASSERT_EQ(listed.size(), recs.size());
    for (std::size_t i = 0; i < recs.size(); ++i) {
        EXPECT_EQ(listed[i].fnv, zt::fnv1a32(recs[i].packet())) << i;
        EXPECT_EQ(listed[i].time, time_of(recs[i])) << i;
    }
    // Times step by 1/16 s from the start and cross a minute.
    EXPECT_EQ(time_of(recs.front()), "2006/245 12:34:56.0000");
    EXPECT_EQ(time_of(recs.back()), "2006/245 12:35:20.9375");

    // The make-up of a pass.
    std::map<unsigned, int> per_apid;
    std::size_t md_bytes = 0, all_bytes = 0, repeats = 0, dump_starts = 0, unmarked_dumps = 0;
    for (std::size_t i = 0; i < recs.size(); ++i) {
        const auto &r = recs[i];
        ++per_apid[r.apid()];
        all_bytes += r.packet().size();
        const bool md = r.apid() == prog::rec::APID_MD1 || r.apid() == prog::rec::APID_MD2;
        if (md)
            md_bytes += r.packet().size();
        EXPECT_EQ(r.at(prog::rec::OFF_BAND), md ? 128 : 64) << i;
        EXPECT_EQ(r.vcid(), md ? 4 : r.apid() == prog::rec::APID_DUMP ? 3 : 1) << i;
        EXPECT_EQ(r.at(prog::rec::OFF_ANT), 1) << i;
        EXPECT_EQ(r.packet().size(), r.unit().size()) << i;
        if (i > 0 && to_bytes(recs[i - 1].packet()) == to_bytes(r.packet()))
            ++repeats;
        if (r.apid() == prog::rec::APID_DUMP) {
            if ((r.pkt(prog::rec::PKT_DUMP_MARK) >> 4) != 0xE)
                ++unmarked_dumps;
            else if ((r.pkt(prog::rec::PKT_DUMP_SEQ) & 0x40) != 0)
                ++dump_starts;
        }
    }
    for (unsigned apid : {0x5C4u, 0x5C6u, 0x5C8u, 0x420u, 0x428u, 0x440u, 0x542u, 0x5C2u, 0x1CAu, 0x1CBu, 0x320u})
        EXPECT_GT(per_apid[apid], 0) << std::hex << apid;
    EXPECT_GT(per_apid[0x321] + per_apid[0x0FF] + per_apid[0x7FF], 0);
    EXPECT_GT(md_bytes * 2, all_bytes);
    EXPECT_GT(repeats, 0u);
    EXPECT_GT(dump_starts, 0u);
    EXPECT_GT(unmarked_dumps, 0u);
    // Mission-data segments: first, continuation and last, each carrying mid.
    std::set<unsigned> md_flags;
    for (const auto &r : recs)
        if (r.apid() == prog::rec::APID_MD1 || r.apid() == prog::rec::APID_MD2)
            md_flags.insert(r.seq_flags());
    EXPECT_TRUE(md_flags.count(0) && md_flags.count(1) && md_flags.count(2));

    // What the server saw and said.
    auto l = log();
    auto open_req = zt::pdus_of(l, false, ZAK_PDU_OPEN_REQ);
    ASSERT_EQ(open_req.size(), 1u);
    EXPECT_EQ(open_req[0].data.size(), 51u);
    EXPECT_EQ(open_req[0].dk, 2u);
    auto rsp = zt::pdus_of(l, true, ZAK_PDU_OPEN_RSP);
    ASSERT_EQ(rsp.size(), 1u);
    EXPECT_EQ(rsp[0].data, Bytes{0x00});
    EXPECT_EQ(rsp[0].sid, 1u);
    auto requests = zt::pdus_of(l, false, ZAK_PDU_DATA_REQ);
    EXPECT_GE(requests.size(), count_kind(o, ZAK_PDU_DATA));
    for (const auto &p : requests) {
        EXPECT_EQ(p.data, Bytes{7});
        EXPECT_EQ(p.sid, 1u);
    }
    EXPECT_EQ(zt::pdus_of(l, true, ZAK_PDU_DATA).size(), count_kind(o, ZAK_PDU_DATA));
    auto close_req = zt::pdus_of(l, false, ZAK_PDU_CLOSE_REQ);
    ASSERT_EQ(close_req.size(), 1u);
    EXPECT_EQ(close_req[0].data, Bytes{0x32});
    EXPECT_EQ(zt::pdus_of(l, true, ZAK_PDU_CLOSE_RSP).size(), 1u);
    EXPECT_EQ(zt::pdus_of(l, true, ZAK_PDU_CONN_CLOSE).size(), 1u);
}

// The long-group mix: every mission-data group (first segment to last
// segment) holds N to 2N-1 packets, and the rest of the pass is as usual.
TEST_F(SimSession, LongMissionDataGroups)
{
    start({"--generate", "3000", "--md-group", "64"});
    ASSERT_EQ(open(Request{}), 0);
    Outcome o = receive();
    ASSERT_EQ(o.rc, 2);
    ASSERT_EQ(ZAK_tlm_close(), 0);
    std::vector<int> groups;
    int run = -1;
    std::set<unsigned> apids;
    for (const auto &r : data_records(o)) {
        apids.insert(r.apid());
        if (r.apid() != prog::rec::APID_MD1 && r.apid() != prog::rec::APID_MD2)
            continue;
        if (r.seq_flags() == 1)
            run = 0;
        if (run >= 0)
            ++run;
        if (r.seq_flags() == 2 && run > 0) {
            groups.push_back(run);
            run = -1;
        }
    }
    ASSERT_GE(groups.size(), 10u);
    for (int n : groups) {
        EXPECT_GE(n, 64);
        EXPECT_LE(n, 127);
    }
    EXPECT_TRUE(apids.count(prog::rec::APID_STS1) && apids.count(prog::rec::APID_DUMP) && apids.count(prog::rec::APID_HK1));
}

// ---------------------------------------------------------------------------
// Selection, on a replayed archive of known packets. Packet i carries the
// time 12:34:56 + i/4 s; mission data comes on X-band VCID 4, dumps on VCID 3,
// the rest on VCID 1.

const std::vector<unsigned> kApids = {0x5C4, 0x1CA, 0x420, 0x320, 0x5C6, 0x1CB, 0x321, 0x5C8,
                                      0x542, 0x1CA, 0x5C2, 0x428, 0x440, 0x320, 0x5C4, 0x0FF};

struct SelectCase {
    const char *name;
    Request req;
    std::vector<std::size_t> expect;      // indexes of the packets delivered
    std::vector<std::string> extra = {};  // simulator options
};

void PrintTo(const SelectCase &c, std::ostream *os) { *os << c.name; }

class Selection : public SimSession, public testing::WithParamInterface<SelectCase> {};

TEST_P(Selection, DeliversExactlyTheSelectedPackets)
{
    const SelectCase &c = GetParam();
    std::vector<Bytes> pkts;
    for (std::size_t i = 0; i < kApids.size(); ++i)
        pkts.push_back(zt::packet({.apid = kApids[i], .count = static_cast<unsigned>(i), .length = 90 + i}));
    zt::write_records(dir.file("archive"), pkts);
    std::vector<std::string> args = {"--replay", dir.file("archive"), "--step", "2500"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    start(args);
    ASSERT_EQ(open(c.req), 0);
    Outcome o = receive();
    ASSERT_EQ(o.rc, 2);
    EXPECT_EQ(ZAK_tlm_close(), 0);

    auto recs = data_records(o);
    ASSERT_EQ(recs.size(), c.expect.size());
    for (std::size_t k = 0; k < recs.size(); ++k) {
        const Bytes &want = pkts[c.expect[k]];
        const auto unit = recs[k].unit();
        if (c.req.cpn_type == 1) {
            EXPECT_EQ(to_bytes(unit), want) << k;
            continue;
        }
        // Frames: VCID in the header, the packet after header and pointer.
        const bool sync = c.req.cpn_type == 8;
        const std::size_t h = sync ? 4 : 0;
        if (sync) {
            EXPECT_EQ(to_bytes(unit.first(4)), (Bytes{0x1A, 0xCF, 0xFC, 0x1D}));
        }
        const unsigned vcid = recs[k].at(sync ? prog::rec::OFF_TF_FRAME_VCID : prog::rec::OFF_VC_FRAME_VCID) & 0x3Fu;
        EXPECT_EQ(vcid, recs[k].vcid()) << k;
        EXPECT_EQ(to_bytes(unit.subspan(h + 8)), want) << k;
    }
}

std::vector<std::size_t> all_but(std::set<std::size_t> skip)
{
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < kApids.size(); ++i)
        if (!skip.count(i))
            out.push_back(i);
    return out;
}

const SelectCase kSelectCases[] = {
    {"OneApid", {.sels = {sel(0x5C4, 0x7FF, 0, 0)}}, {0, 14}},
    {"ApidMaskAnyOfTwoSelectors", {.sels = {sel(0x5C0, 0x7F0, 0, 0), sel(0x320, 0x7FF, 0, 0)}},
     {0, 3, 4, 7, 10, 13, 14}},
    {"VcidSelector", {.sels = {sel(0, 0, 4, 0x3F)}}, {1, 5, 9}},
    {"ApidAndVcidBothMatch", {.sels = {sel(0x1CA, 0x7FF, 1, 0x3F)}}, {}},
    {"SBandOnly", {.band = 64}, all_but({1, 5, 9})},
    {"XBandOnly", {.band = 128}, {1, 5, 9}},
    {"TimeRange", {.start = "20060902123457", .end = "20060902123458"}, {4, 5, 6, 7, 8}},
    {"OpenEndedFromStart", {.start = "20060902123459"}, {12, 13, 14, 15}},
    {"OtherAntenna", {.ant = 1}, {}, {"--antenna", "2"}},
    {"VirtualChannelFrames", {.cpn_type = 2, .sels = {sel(0, 0, 3, 0x3F)}}, {3, 13}},
    {"TransferFrames", {.cpn_type = 8, .sels = {sel(0, 0, 4, 0x3F)}}, {1, 5, 9}},
};

INSTANTIATE_TEST_SUITE_P(Sim, Selection, testing::ValuesIn(kSelectCases),
                         [](const auto &p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// Ready-made records are served byte for byte.

class ReadyRecords : public SimSession, public testing::WithParamInterface<bool> {};

TEST_P(ReadyRecords, ServedExactlyUpToMaxRecords)
{
    const bool markers = GetParam();
    // Odd records on purpose: an unlisted APID on VCID 9, a record kind of 7,
    // an X-band dump: served as they are, without filtering.
    std::vector<Bytes> recs = {
        zt::record({.vcid = 9, .time = "2001/001 00:00:00.0001"}, zt::packet({.apid = 0x123, .length = 40})),
        zt::record({.kind = 7, .band = 128}, zt::dump_packet({.seq = 0x40})),
        zt::record({.time = "2030/365 23:59:59.9999"}, zt::md_packet({.mid = 5})),
    };
    zt::write_records(dir.file("recs"), recs);
    std::vector<std::string> args = {"--records", dir.file("recs")};
    if (!markers)
        args.push_back("--no-markers");
    start(args);
    Request req;
    req.band = 64;
    // Without markers the last delivery comes out full: the close follows alone.
    req.max_records = markers ? 2 : 3;
    req.sels = {sel(0x5C4, 0x7FF, 1, 0x3F)};
    ASSERT_EQ(open(req), 0);
    Outcome o = receive();
    ASSERT_EQ(o.rc, 2);
    EXPECT_EQ(ZAK_tlm_close(), 0);

    std::vector<Bytes> want;
    if (markers)
        want = {zt::marker(1), zt::cat({recs[0], recs[1]}), zt::cat({recs[2], zt::marker(4)})};
    else
        want = {zt::cat({recs[0], recs[1], recs[2]})};
    ASSERT_EQ(count_kind(o, ZAK_PDU_DATA), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(o.data[i], want[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Sim, ReadyRecords, testing::Bool(),
                         [](const auto &p) { return p.param ? "WithMarkers" : "NoMarkers"; });

// ---------------------------------------------------------------------------
// Faults. A pass of 40 packets, 16 records a delivery: the first-data record,
// then 16, 16 and 8 packets with the last-data record, so 4 data PDUs.

constexpr int kDontCare = 12345;

struct FaultCase {
    const char *name;
    std::vector<std::string> args;
    const char *timer = "10";   // TIME0/TIME1 of the client
    int open_rc = 0;
    std::size_t data_pdus = 4;  // data PDUs the client gets
    int end_rc = 2;             // how its receive loop ends
    int close_rc = 0;           // ZAK_tlm_close, or kDontCare
    long cut = -1;              // the cut PDU in the simulator's log: -1 none, else its written bytes (0: any)
};

void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

class Faults : public SimSession, public testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, StagedByTheSimulator)
{
    const FaultCase &c = GetParam();
    timers(c.timer);
    std::vector<std::string> args = {"--generate", "40"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    start(args);
    const int rc = open({});
    ASSERT_EQ(rc, c.open_rc);
    if (rc != 0) {
        EXPECT_EQ(sim.proc.wait(), 0);
        return;
    }
    Outcome o = receive();
    EXPECT_EQ(count_kind(o, ZAK_PDU_DATA), c.data_pdus);
    EXPECT_EQ(o.rc, c.end_rc);
    const int close_rc = ZAK_tlm_close();
    if (c.close_rc != kDontCare) {
        EXPECT_EQ(close_rc, c.close_rc);
    }
    EXPECT_EQ(sim.proc.wait(), 0);
    if (c.cut >= 0) {
        auto sent = zt::pdus_of(log(), true, ZAK_PDU_DATA);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().cut >= 0, true);
        if (c.cut > 0) {
            EXPECT_EQ(sent.back().cut, c.cut);
        } else {
            EXPECT_GT(sent.back().cut, 32);
        }
    }
}

const FaultCase kFaultCases[] = {
    {.name = "OpenRefused", .args = {"--open-result", "18"}, .open_rc = 18},
    {.name = "OpenRefusedNegative", .args = {"--open-result", "238"}, .open_rc = -18},
    {.name = "SilentOpen", .args = {"--silent-open"}, .timer = "1", .open_rc = ZAK_ERR_TIMEOUT},
    {.name = "DropAfter", .args = {"--drop-after", "2"}, .data_pdus = 2, .end_rc = ZAK_ERR_SVCLOSE,
     .close_rc = kDontCare},
    {.name = "DropMidHeader", .args = {"--drop-after", "2", "--drop-mid", "header"}, .data_pdus = 2,
     .end_rc = ZAK_ERR_SVCLOSE, .close_rc = kDontCare, .cut = 16},
    {.name = "DropMidData", .args = {"--drop-after", "2", "--drop-mid", "data"}, .data_pdus = 2,
     .end_rc = ZAK_ERR_SVCLOSE, .close_rc = kDontCare, .cut = 0},
    {.name = "BadFlagVer", .args = {"--bad-flag-ver", "3"}, .data_pdus = 2, .end_rc = -1, .close_rc = kDontCare},
    {.name = "ShortPduLen", .args = {"--short-pdu-len", "3"}, .data_pdus = 2, .end_rc = -1, .close_rc = kDontCare},
    {.name = "Oversize", .args = {"--oversize", "3"}, .data_pdus = 2, .end_rc = ZAK_ERR_TOOBIG,
     .close_rc = kDontCare},
    {.name = "SilentClose", .args = {"--silent-close"}, .timer = "1", .close_rc = ZAK_ERR_TIMEOUT},
};

INSTANTIATE_TEST_SUITE_P(Sim, Faults, testing::ValuesIn(kFaultCases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(SimSession, DropAfterCutsTheFirstClientOnlyTheNextGetsItsWholeTimeRange)
{
    // A refill of part of a pass against the same simulator: the cut is the
    // first client's, the second is served every record of its range, both
    // ends included (a packet every 1/16 s from 12:34:56).
    start({"--generate", "200", "--clients", "2", "--drop-after", "2"});
    ASSERT_EQ(open({}), 0);
    Outcome cut = receive();
    EXPECT_EQ(cut.rc, ZAK_ERR_SVCLOSE);
    EXPECT_EQ(count_kind(cut, ZAK_PDU_DATA), 2u);
    ZAK_tlm_close();

    ASSERT_EQ(open({.start = "20060902123500", .end = "20060902123505"}), 0);
    Outcome again = receive();
    ASSERT_EQ(again.rc, 2);
    EXPECT_EQ(ZAK_tlm_close(), 0);
    const auto recs = data_records(again);
    ASSERT_EQ(recs.size(), 5u * 16u + 1u);
    EXPECT_EQ(time_of(recs.front()), "2006/245 12:35:00.0000");
    EXPECT_EQ(time_of(recs.back()), "2006/245 12:35:05.0000");
    EXPECT_EQ(sim.proc.wait(), 0);
}

TEST_F(SimSession, SilentAfterKeepsTheConnectionQuiet)
{
    timers("1");
    start({"--generate", "40", "--silent-after", "2"});
    ASSERT_EQ(open({}), 0);
    Outcome o = receive(std::chrono::milliseconds(2500));
    EXPECT_EQ(o.rc, 1); // nothing more, and no failure either
    EXPECT_EQ(count_kind(o, ZAK_PDU_DATA), 2u);
    EXPECT_EQ(ZAK_tlm_close(), ZAK_ERR_TIMEOUT); // the close request is not answered either
    EXPECT_EQ(sim.proc.wait(), 0);
}

TEST_F(SimSession, InquiriesAreAnsweredByTheClient)
{
    start({"--generate", "40", "--inquire-every", "2"});
    ASSERT_EQ(open({}), 0);
    Outcome o = receive();
    ASSERT_EQ(o.rc, 2);
    EXPECT_EQ(ZAK_tlm_close(), 0);
    EXPECT_EQ(count_kind(o, ZAK_PDU_DATA), 4u);
    EXPECT_EQ(count_kind(o, ZAK_PDU_STS_INQ), 2u);
    EXPECT_EQ(sim.proc.wait(), 0);
    auto l = log();
    EXPECT_EQ(zt::pdus_of(l, true, ZAK_PDU_STS_INQ).size(), 2u);
    auto reports = zt::pdus_of(l, false, ZAK_PDU_STS_RPT);
    ASSERT_EQ(reports.size(), 2u);
    for (const auto &r : reports)
        EXPECT_EQ(r.data, (Bytes{0x32, 0, 0, 0})); // open, receiving
}

TEST_F(SimSession, OutOfSequenceDataStillArrives)
{
    start({"--generate", "40", "--out-of-seq-every", "2"});
    ASSERT_EQ(open({}), 0);
    Outcome o = receive();
    ASSERT_EQ(o.rc, 2);
    EXPECT_EQ(data_records(o).size(), 40u);
    EXPECT_EQ(ZAK_tlm_close(), 0);
    auto sent = zt::pdus_of(log(), true, ZAK_PDU_DATA);
    ASSERT_EQ(sent.size(), 4u);
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        count += sent[i].rec + ((i + 1) % 2 == 0 ? 1000 : 0);
        EXPECT_EQ(sent[i].seq, count) << i;
    }
    EXPECT_EQ(com.Recv_seq_cnt, count); // the client followed the jumps
}

// ---------------------------------------------------------------------------
// Framing faults for the readers: packets whose length field claims more than
// their record holds, and a record that runs past its delivery. The PDUs stay
// sound; the packet list marks what a reader cannot file whole.

TEST_F(SimSession, EveryNthPacketClaimsMoreThanItsRecordHolds)
{
    start({"--generate", "100", "--bad-packet-length-every", "7"});
    ASSERT_EQ(open({}), 0);
    Outcome o = receive();
    ASSERT_EQ(o.rc, 2);
    EXPECT_EQ(ZAK_tlm_close(), 0);
    auto recs = data_records(o);
    auto listed = zt::read_packet_list(dir.file("list"));
    ASSERT_EQ(recs.size(), 100u); // nothing is lost from the walk
    ASSERT_EQ(listed.size(), recs.size());
    for (std::size_t i = 0; i < recs.size(); ++i) {
        const bool bad = (i + 1) % 7 == 0;
        const std::size_t holds = recs[i].unit().size();
        EXPECT_EQ(recs[i].packet_len(), bad ? holds + 256 : holds) << i;
        EXPECT_EQ(listed[i].mark, bad ? "length" : "") << i;
        EXPECT_EQ(listed[i].length, holds) << i;
        EXPECT_EQ(listed[i].fnv, zt::fnv1a32(recs[i].unit())) << i;
    }
}

// A packet of the largest length cannot claim more: its record lacks its
// last byte instead.
TEST_F(SimSession, LargestPacketLosesItsLastByteInstead)
{
    const std::vector<Bytes> pkts = {zt::packet({.apid = 0x5C4, .length = 65542}),
                                     zt::packet({.apid = 0x5C6, .length = 65287})};
    zt::write_records(dir.file("archive"), pkts);
    start({"--replay", dir.file("archive"), "--bad-packet-length-every", "1"});
    ASSERT_EQ(open({}), 0);
    Outcome o = receive();
    ASSERT_EQ(o.rc, 2);
    EXPECT_EQ(ZAK_tlm_close(), 0);
    auto recs = data_records(o);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].unit().size(), 65541u);
    EXPECT_EQ(recs[0].packet_len(), 65542u);
    EXPECT_EQ(to_bytes(recs[0].unit()), Bytes(pkts[0].begin(), pkts[0].end() - 1));
    EXPECT_EQ(recs[1].unit().size(), 65287u);
    EXPECT_EQ(recs[1].packet_len(), 65542u); // held at the field's largest value
    auto listed = zt::read_packet_list(dir.file("list"));
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].mark, "length");
    EXPECT_EQ(listed[0].length, 65541u);
    EXPECT_EQ(listed[1].mark, "length");
}

struct OverrunCase {
    const char *name;
    const char *delivery;       // --record-overrun-at
    std::size_t pdu;            // index of the data PDU among all PDUs received
    std::size_t walked;         // records a walk by rec_length finds in it
    std::size_t overrun;        // index of its packet in the packet list (kNone: a marker)
    std::size_t lost;           // packets listed after it as lost
};

constexpr std::size_t kNone = ~std::size_t{0};

void PrintTo(const OverrunCase &c, std::ostream *os) { *os << c.name; }

class RecordOverrun : public SimSession, public testing::WithParamInterface<OverrunCase> {};

// 40 packets, 16 records a delivery: the first-data record alone, then 16,
// 16 and 8 packets with the last-data record.
TEST_P(RecordOverrun, MiddleRecordRunsPastTheDelivery)
{
    const OverrunCase &c = GetParam();
    start({"--generate", "40", "--record-overrun-at", c.delivery});
    ASSERT_EQ(open({}), 0);
    Outcome o = receive();
    ASSERT_EQ(o.rc, 2); // the PDU itself is sound: the session goes on
    EXPECT_EQ(ZAK_tlm_close(), 0);
    ASSERT_EQ(count_kind(o, ZAK_PDU_DATA), 4u);

    for (std::size_t i = 0; i < o.kinds.size(); ++i) {
        if (o.kinds[i] != ZAK_PDU_DATA)
            continue;
        const Bytes &d = o.data[i];
        prog::rec::Walk w(d);
        prog::rec::Record r;
        std::size_t n = 0;
        while (w.next(r))
            ++n;
        if (i != c.pdu) {
            EXPECT_EQ(w.lg(), d.size()) << "delivery " << i << " walks whole";
            continue;
        }
        EXPECT_EQ(n, c.walked);
        ASSERT_LT(w.lg() + prog::rec::HDR_LEN, d.size());
        EXPECT_EQ(prog::rec::get_be32(d, w.lg() + prog::rec::OFF_LENGTH), d.size() - w.lg() - prog::rec::HDR_LEN + 4096);
    }

    auto listed = zt::read_packet_list(dir.file("list"));
    ASSERT_EQ(listed.size(), 40u);
    for (std::size_t k = 0; k < listed.size(); ++k) {
        const char *want = k == c.overrun ? "overrun"
                         : c.overrun != kNone && k > c.overrun && k <= c.overrun + c.lost ? "lost" : "";
        EXPECT_EQ(listed[k].mark, want) << k;
    }
}

const OverrunCase kOverrunCases[] = {
    // record 8 of 16: 8 sound, then the overrun one, then 7 lost
    {"FullDelivery", "3", 2, 8, 16 + 8, 7},
    // record 4 of 8 packets and the last-data record
    {"LastDelivery", "4", 3, 4, 32 + 4, 3},
    // the first-data record alone: nothing of the delivery is walked
    {"FirstDataRecord", "1", 0, 0, kNone, 0},
};

INSTANTIATE_TEST_SUITE_P(Sim, RecordOverrun, testing::ValuesIn(kOverrunCases),
                         [](const auto &p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// The older request layouts, through the session operations directly.

int open_raw(int port, int data_type, const Bytes &cd)
{
    const unsigned char id1[6] = {1, 2, 3, 4, 5, 6}, id2[6] = {10, 11, 12, 13, 14, 15};
    return ZAK_open_client(port, static_cast<int>(inet_addr("127.0.0.1")), id1, id2, data_type, ZAK_TMODE_UNACK,
                           cd.data(), static_cast<int>(cd.size()));
}

// Reads PDUs (sending a data request of `request` first when it is given)
// until the connection close request; returns the data PDUs.
std::vector<Bytes> read_until_conn_close(std::optional<unsigned char> request)
{
    static std::array<unsigned char, prog::rec::RECV_BUF_LEN> buf;
    std::vector<Bytes> out;
    auto until = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < until) {
        if (request) {
            EXPECT_EQ(ZAK_send(ZAK_PDU_DATA_REQ, 0, &*request, 1), 0);
        }
        int type = -1, recnum = 0, len = 0;
        int rc = ZAK_recv(&type, &recnum, buf, &len);
        if (rc == 1)
            continue;
        EXPECT_EQ(rc, 0);
        if (rc != 0 || type == ZAK_PDU_CONN_CLOSE)
            break;
        if (type == ZAK_PDU_DATA)
            out.emplace_back(buf.begin(), buf.begin() + len);
    }
    return out;
}

TEST_F(SimSession, PushedDeliveriesForTheRequestWithoutTimeRange)
{
    start({"--generate", "30", "--push-records", "5"});
    // sat, ant, band, one selector: all packets
    const Bytes cd = {33, 1, 241, 1, 0x10, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(open_raw(sim.port, 1, cd), 0);
    auto deliveries = read_until_conn_close(std::nullopt);
    std::size_t packets = 0;
    for (const auto &d : deliveries) {
        auto r = records_of(d);
        EXPECT_LE(r.size(), 5u);
        packets += static_cast<std::size_t>(std::count_if(r.begin(), r.end(), [](const prog::rec::Record &x) {
            return x.kind() == prog::rec::KIND_DATA;
        }));
    }
    EXPECT_EQ(packets, 30u);
    EXPECT_EQ(ZAK_close_client(0, 0, ""), 0);
    EXPECT_EQ(sim.proc.wait(), 0);
    auto l = log();
    EXPECT_TRUE(zt::pdus_of(l, false, ZAK_PDU_DATA_REQ).empty());
    ASSERT_EQ(zt::pdus_of(l, false, ZAK_PDU_OPEN_REQ).size(), 1u);
    EXPECT_EQ(zt::pdus_of(l, false, ZAK_PDU_OPEN_REQ)[0].dk, 1u);
}

TEST_F(SimSession, SinglePairRequestWithRecordsFromTheRequest)
{
    start({"--generate", "60"});
    // time range from 12:34:57 open-ended, 4 records, sat, ant 1, S-band, one selector
    Bytes cd(29 + 7, 0);
    const unsigned char start_time[9] = {0x20, 0x06, 0x02, 0x45, 0x12, 0x34, 0x57, 0, 0};
    std::copy(std::begin(start_time), std::end(start_time), cd.begin() + 5);
    cd[23] = 1;
    cd[24] = 4;
    cd[25] = 33;
    cd[26] = 1;
    cd[27] = 64;
    cd[28] = 1;
    cd[29] = 0x10;
    ASSERT_EQ(open_raw(sim.port, 2, cd), 0);
    auto deliveries = read_until_conn_close(static_cast<unsigned char>(0)); // 0: the request's count
    std::size_t packets = 0;
    for (const auto &d : deliveries) {
        auto r = records_of(d);
        EXPECT_LE(r.size(), 4u);
        for (const auto &x : r) {
            if (x.kind() != prog::rec::KIND_DATA)
                continue;
            ++packets;
            EXPECT_EQ(x.at(prog::rec::OFF_BAND), 64);
            EXPECT_GE(time_of(x), "2006/245 12:34:57.0000");
        }
    }
    EXPECT_GT(packets, 0u);
    EXPECT_EQ(ZAK_close_client(0, 0, ""), 0);
}

} // namespace
