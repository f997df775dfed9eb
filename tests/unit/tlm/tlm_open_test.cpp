// The telemetry open: its argument checks, its definition-file failures, and
// the request control data a server receives in the open request.
#include "tlm_peer.h"

#include "ZAK_all.h"
#include "open_pause.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The open's two-second pause goes through the clock seam: nothing here sleeps.
const openpause::OpenPauseSkipped skip_open_pause;

using tlmpeer::Bytes;
using tlmpeer::Conn;
using tlmpeer::Wire;
using AntBand = std::array<ZAK_ANT_BAND, ZAK_ANT_BAND_ENTRIES>;

const char *const kStart = "20070123143005";
const char *const kEnd = "20080301000000";
const CPN_DATA kSel{{0xFF, 0x05}, {0x07, 0xFF, 0x05, 0xC4}};
const CPN_DATA kSel2{{0x00, 0x01}, {0x00, 0x00, 0x01, 0x23}};

// The arguments of one open, the programs' usual request by default.
struct Args {
    int req_type = 2;
    int sel_kind = 2;
    int sat = 33;
    AntBand ant_band{{{1, 64}}};
    int cpn_type = 1;
    std::vector<CPN_DATA> sels{kSel};
    std::optional<int> sel_count; // unset: the size of sels
    bool null_selectors = false;
    int max_records = 16;
    const char *start = kStart;
    const char *end = kEnd;
    const char *passno = "0000000000";

    int open() const
    {
        const int n = sel_count.value_or(static_cast<int>(sels.size()));
        return ZAK_tlm_open_tovane(req_type, sel_kind, sat, ant_band, cpn_type, n,
                                   null_selectors ? nullptr : sels.data(), max_records, start, end,
                                   passno);
    }
};

void set_msgbuf(const char *text) { std::snprintf(msgbuf, sizeof msgbuf, "%s", text); }

// --- Argument checks: refused before anything is touched ---------------------

struct BadArgs {
    const char *name;
    std::function<void(Args &)> change;
};

void PrintTo(const BadArgs &b, std::ostream *os) { *os << b.name; }

class TlmOpenRefuses : public testing::TestWithParam<BadArgs> {};

TEST_P(TlmOpenRefuses, InputParameterError)
{
    // With TLMPATH unset, an argument that wrongly passed the checks would
    // end at the definition file with -10010 instead.
    unsetenv("TLMPATH");
    Args a;
    GetParam().change(a);
    tlm = ZAK_TLM{99, 98, 0};
    set_msgbuf("untouched");
    EXPECT_EQ(a.open(), ZAK_ERR_PARAM);
    EXPECT_STREQ(msgbuf, "Input Parameter Error");
    EXPECT_EQ(tlm.max_records, 99);
    EXPECT_EQ(tlm.mode, 98);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TlmOpenRefuses,
    testing::Values(
        BadArgs{"Type0", [](Args &a) { a.req_type = 0; }},
        BadArgs{"Type1HasNoRequest", [](Args &a) { a.req_type = 1; }},
        BadArgs{"Type4", [](Args &a) { a.req_type = 4; }},
        BadArgs{"Type2Kind0", [](Args &a) { a.sel_kind = 0; }},
        BadArgs{"Type2Kind3", [](Args &a) { a.sel_kind = 3; }},
        BadArgs{"Service3", [](Args &a) { a.cpn_type = 3; }},
        BadArgs{"Service16", [](Args &a) { a.cpn_type = 16; }},
        BadArgs{"Start13", [](Args &a) { a.start = "2007012314300"; }},
        BadArgs{"Start15", [](Args &a) { a.start = "200701231430050"; }},
        BadArgs{"StartNull", [](Args &a) { a.start = nullptr; }},
        BadArgs{"StartLetter", [](Args &a) { a.start = "2007O123143005"; }},
        BadArgs{"StartFeb29In2007", [](Args &a) { a.start = "20070229000000"; }},
        BadArgs{"StartDay00", [](Args &a) { a.start = "20070300000000"; }},
        BadArgs{"End13", [](Args &a) { a.end = "2008030100000"; }},
        BadArgs{"EndMonth13", [](Args &a) { a.end = "20081301000000"; }},
        BadArgs{"EndApril31", [](Args &a) { a.end = "20080431000000"; }},
        BadArgs{"Passno9", [](Args &a) { a.sel_kind = 1; a.passno = "012345678"; }},
        BadArgs{"PassnoLetter", [](Args &a) { a.sel_kind = 1; a.passno = "01234x6789"; }},
        BadArgs{"PassnoNull", [](Args &a) { a.sel_kind = 1; a.passno = nullptr; }},
        BadArgs{"Type3Kind5ChecksTimes", [](Args &a) { a.req_type = 3; a.sel_kind = 5; a.start = "x"; }},
        BadArgs{"SelCountNegative", [](Args &a) { a.sel_count = -2; }},
        BadArgs{"SelCount67", [](Args &a) { a.sels.assign(67, kSel); }},
        BadArgs{"SelectorsNull", [](Args &a) { a.null_selectors = true; }}),
    [](const testing::TestParamInfo<BadArgs> &i) { return std::string(i.param.name); });

// --- The definition-file step, seen through the open ------------------------

TEST(TlmOpenDefinitionFile, FailuresAreLoggedAndLeaveModeZero)
{
    zt::TempDir dir;
    struct Case {
        const char *content;  // nullptr: TLMPATH names a missing file
        bool unset;
        std::string log;      // what msgbuf holds afterwards (prefix)
    };
    const Case cases[] = {
        {nullptr, true, "untouched"},
        {nullptr, false, "SOCKPATH-File-Open-Error 2"},
        {"3 5000 0a1b2c3d4e5f 0F0E0D0C0B0A 127.0.0.1\n", false, "SOCKPATH-File-No-Entry-Error 2"},
        {"2 5000 0a1b2c3d4e5f 0F0E0D0C0B0A\n", false, "SOCKPATH-File-Format-Error 1"},
        {"2 5000 0a1b2c3d4e5f 0F0E0D0C0B0A no-such-host.invalid\n", false, "gethostbyname()-Call-Error "},
    };
    for (const Case &c : cases) {
        if (c.unset) {
            unsetenv("TLMPATH");
        } else if (c.content == nullptr) {
            setenv("TLMPATH", dir.file("absent").c_str(), 1);
        } else {
            zt::write_file(dir.file("tlmenv"), c.content);
            setenv("TLMPATH", dir.file("tlmenv").c_str(), 1);
        }
        tlm = ZAK_TLM{99, 98, 0};
        set_msgbuf("untouched");
        EXPECT_EQ(Args{}.open(), ZAK_ERR_ENVFILE) << c.log;
        EXPECT_EQ(std::string(msgbuf).rfind(c.log, 0), 0u) << msgbuf;
        EXPECT_EQ(tlm.max_records, 16);
        EXPECT_EQ(tlm.mode, 0);
    }
}

// --- The request control data on the wire -----------------------------------
// Each case opens a real session and closes it again.

struct Golden {
    const char *name;
    std::function<void(Args &)> change;
    Bytes cntl;
};

void PrintTo(const Golden &g, std::ostream *os) { *os << g.name; }

class TlmOpenSends : public testing::TestWithParam<Golden> {};

TEST_P(TlmOpenSends, ControlDataInOpenRequest)
{
    std::optional<tlmpeer::Pdu> req;
    std::optional<Bytes> close_data;
    tlmpeer::Peer peer([&](Conn &c) {
        req = c.answer_open(0);
        close_data = c.answer_close();
    });
    tlmpeer::EnvFile env(peer.port());
    Args a;
    GetParam().change(a);

    ASSERT_EQ(a.open(), 0);
    EXPECT_STREQ(msgbuf, "Teleme-session-open( OK ) 0");
    EXPECT_EQ(tlm.mode, 2);
    EXPECT_EQ(tlm.max_records, a.max_records);
    EXPECT_EQ(ZAK_tlm_close(), 0);
    EXPECT_STREQ(msgbuf, "Teleme-session-close( OK )");
    peer.join();

    ASSERT_TRUE(req);
    EXPECT_EQ(req->h.pdu_kind, ZAK_PDU_OPEN_REQ);
    EXPECT_EQ(req->h.data_kind, 2);
    EXPECT_EQ(req->h.t_mode, ZAK_TMODE_UNACK);
    EXPECT_EQ(req->h.session_id, 0);
    EXPECT_EQ(req->h.moto_id, tlmpeer::kId1);
    EXPECT_EQ(req->h.saki_id, tlmpeer::kId2);
    EXPECT_EQ(req->data, GetParam().cntl);
    // Cause 0 and no text.
    EXPECT_EQ(close_data, Bytes{0x00});
}

// Offsets 0-23 of a time-range request.
Wire range(std::initializer_list<int> start, std::initializer_list<int> end, int kind = 0x01)
{
    Wire w;
    w.zeros(5)(start);
    if (end.size() == 0)
        w.zeros(9);
    else
        w(end);
    return w({kind});
}

Bytes many_selectors(std::size_t n)
{
    Wire w = range({0x20, 0x07, 0x00, 0x23, 0x14, 0x30, 0x05, 0, 0},
                   {0x20, 0x08, 0x00, 0x61, 0x00, 0x00, 0x00, 0, 0});
    w({0x10, 0x21, 0x01, 0x01, 0x40}).zeros(14)({static_cast<int>(n)});
    for (std::size_t i = 0; i < n; ++i)
        w({0x10, 0xFF, 0x05, 0x07, 0xFF, 0x05, 0xC4});
    return w.bytes();
}

INSTANTIATE_TEST_SUITE_P(
    Table, TlmOpenSends,
    testing::Values(
        // One pair, one selector: 51 bytes, the start's day 023, the end's day
        // 061 (2008 is a leap year).
        Golden{"UsualRequest", [](Args &) {},
               range({0x20, 0x07, 0x00, 0x23, 0x14, 0x30, 0x05, 0, 0},
                     {0x20, 0x08, 0x00, 0x61, 0x00, 0x00, 0x00, 0, 0})({0x10, 0x21, 0x01, 0x01, 0x40})
                   .zeros(14)({0x01, 0x10, 0xFF, 0x05, 0x07, 0xFF, 0x05, 0xC4})
                   .bytes()},
        // Day 060 in 2007; no end time: nine zero bytes, same length.
        Golden{"OpenEnded", [](Args &a) { a.start = "20070301000000"; a.end = ""; },
               range({0x20, 0x07, 0x00, 0x60, 0x00, 0x00, 0x00, 0, 0}, {})({0x10, 0x21, 0x01, 0x01, 0x40})
                   .zeros(14)({0x01, 0x10, 0xFF, 0x05, 0x07, 0xFF, 0x05, 0xC4})
                   .bytes()},
        // By pass number: the times are neither checked nor read.
        Golden{"PassNumber",
               [](Args &a) {
                   a.sel_kind = 1;
                   a.passno = "0123456789";
                   a.start = "not a time";
                   a.end = nullptr;
               },
               Wire{}({0x01, 0x23, 0x45, 0x67, 0x89})
                   .zeros(18)({0x00, 0x10, 0x21, 0x01, 0x01, 0x40})
                   .zeros(14)({0x01, 0x10, 0xFF, 0x05, 0x07, 0xFF, 0x05, 0xC4})
                   .bytes()},
        // The first entry ends the table: count 0, all eight entries still
        // sent as they stand; no selectors: 44 bytes. Only low bytes travel.
        Golden{"PairCountZero",
               [](Args &a) {
                   a.ant_band = {{{5, 0}, {2, 128}, {3, 241}, {0x104, 0x140}, {0, 0}, {9, 64}, {0, 0}, {0, 0}}};
                   a.cpn_type = 2;
                   a.sels.clear();
                   a.sat = 0x121;
                   a.max_records = 0x110;
               },
               range({0x20, 0x07, 0x00, 0x23, 0x14, 0x30, 0x05, 0, 0},
                     {0x20, 0x08, 0x00, 0x61, 0x00, 0x00, 0x00, 0, 0})({0x10, 0x21, 0x00})
                   ({0x05, 0x00, 0x02, 0x80, 0x03, 0xF1, 0x04, 0x40, 0x00, 0x00, 0x09, 0x40, 0x00, 0x00, 0x00, 0x00,
                     0x00})
                   .bytes()},
        // Eight entries in use: count 8; two selectors with the frame code.
        Golden{"PairCountEight",
               [](Args &a) {
                   a.ant_band = {{{1, 64}, {2, 128}, {3, 241}, {4, 64}, {5, 128}, {6, 241}, {7, 64}, {8, 128}}};
                   a.cpn_type = 8;
                   a.sels = {kSel, kSel2};
               },
               range({0x20, 0x07, 0x00, 0x23, 0x14, 0x30, 0x05, 0, 0},
                     {0x20, 0x08, 0x00, 0x61, 0x00, 0x00, 0x00, 0, 0})({0x10, 0x21, 0x08})
                   ({0x01, 0x40, 0x02, 0x80, 0x03, 0xF1, 0x04, 0x40, 0x05, 0x80, 0x06, 0xF1, 0x07, 0x40, 0x08, 0x80})
                   ({0x02, 0x80, 0xFF, 0x05, 0x07, 0xFF, 0x05, 0xC4, 0x80, 0x00, 0x01, 0x00, 0x00, 0x01, 0x23})
                   .bytes()},
        // Request type 3 takes any selection kind; 5 means a time range and
        // travels as 4.
        Golden{"Type3Kind5",
               [](Args &a) {
                   a.req_type = 3;
                   a.sel_kind = 5;
                   a.cpn_type = 4;
               },
               range({0x20, 0x07, 0x00, 0x23, 0x14, 0x30, 0x05, 0, 0},
                     {0x20, 0x08, 0x00, 0x61, 0x00, 0x00, 0x00, 0, 0}, 0x04)({0x10, 0x21, 0x01, 0x01, 0x40})
                   .zeros(14)({0x01, 0x40, 0xFF, 0x05, 0x07, 0xFF, 0x05, 0xC4})
                   .bytes()},
        // The most selectors that fit 512 bytes: 44 + 7 x 66 = 506.
        Golden{"SixtySixSelectors", [](Args &a) { a.sels.assign(66, kSel); }, many_selectors(66)}),
    [](const testing::TestParamInfo<Golden> &i) { return std::string(i.param.name); });

TEST(TlmOpenRefused, ServerReasonIsReturnedAndLogged)
{
    tlmpeer::Peer peer([](Conn &c) {
        c.answer_open(18);
        EXPECT_TRUE(c.sees_eof());
    });
    tlmpeer::EnvFile env(peer.port());
    EXPECT_EQ(Args{}.open(), 18);
    EXPECT_STREQ(msgbuf, "Teleme-session-open( NG ) 18");
    EXPECT_EQ(tlm.mode, 2); // the request was built
}

} // namespace
