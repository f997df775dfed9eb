// Mission-data grouping: one sequence of packets through every program's
// rule (each beside its program), side by side. Each column string has one character per packet: 'S'
// where the packet starts a new X-band file, '.' where it goes on in the
// current one.
#include "filing/md_grouping.h"

#include "band_md_rules.h"
#include "merge_md_rules.h"
#include "real_md_rule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prog_fixture.h"

namespace {

using prog::MdPacket;
using prog::MdRule;

// seq_flag, msf, ssf, mid, rid
const std::vector<MdPacket> pass{
    {0, 0, 0, 0x11, 0},  // 1 the run starts inside a group
    {2, 0, 0, 0x11, 0},  // 2 its last segment
    {1, 1, 0, 7, 1},     // 3 first segment, msf 1 only, new mid
    {0, 0, 0, 7, 1},     // 4
    {2, 0, 0, 7, 1},     // 5
    {1, 1, 0, 7, 1},     // 6 same mid and rid, msf 1 only
    {2, 0, 0, 7, 1},     // 7
    {1, 0, 3, 7, 2},     // 8 same mid, other rid, ssf 3 only
    {2, 0, 0, 7, 2},     // 9
    {1, 2, 0, 9, 2},     // 10 new mid, no start mark
    {2, 0, 0, 9, 2},     // 11
    {3, 0, 0, 9, 2},     // 12 unsegmented after a last segment
    {3, 0, 0, 9, 2},     // 13 unsegmented again
    {1, 3, 3, 7, 2},     // 14 msf and ssf both mark a start
    {1, 0, 0, 8, 2},     // 15 new mid alone
    {1, 1, 3, 8, 2},     // 16 both flags, same mid and rid
};

struct Column {
    MdRule rule;
    const char *name;
    std::string starts;
};

TEST(MdGrouping, EveryRuleOverOnePass)
{
    //                               packet 1234567890123456
    const std::vector<Column> columns{
        {merge::md_rule, "merge", "S.S......S...SSS"},
        {merge::md_rule_seg, "merge_seg", "S............S.S"},
        {real::md_rule, "real", "S.S..........S.S"},
        {bandfold::md_rule, "bandfold", "S.S....S...S.S.."},
        {bandfold::md_rule_mid, "bandfold_mid", "S.S........S.S.."},
    };
    for (const Column &c : columns) {
        prog::MdGroups g;
        std::string got;
        for (const MdPacket &p : pass)
            got += prog::starts_md_file(c.rule, g, p) ? 'S' : '.';
        EXPECT_EQ(got, c.starts) << c.name;
    }
}

TEST(MdGrouping, RealStartsASecondFileAtTheNextFirstSegmentWhateverItsFlags)
{
    // The run's first packet is a first segment: the next first segment,
    // with neither flag marking a start, still starts another file.
    prog::MdGroups g;
    EXPECT_TRUE(prog::starts_md_file(real::md_rule, g, {1, 1, 1, 5, 0}));
    EXPECT_FALSE(prog::starts_md_file(real::md_rule, g, {2, 0, 0, 5, 0}));
    EXPECT_TRUE(prog::starts_md_file(real::md_rule, g, {1, 0, 0, 5, 0}));
    EXPECT_FALSE(prog::starts_md_file(real::md_rule, g, {1, 0, 0, 6, 0}));
}

TEST(MdGrouping, FieldsFromThePacketBytes)
{
    pf::PacketRecord r(0x1CA, 1, 5, 80);
    r.pkt(26) = 0xAB;  // mid
    r.pkt(27) = 0xCD;
    r.pkt(28) = 0x7F;  // msf 1 (top two bits)
    r.pkt(34) = 0xC0;  // ssf 3
    r.pkt(70) = 0x01;  // rid
    r.pkt(71) = 0x02;
    const MdPacket p = prog::md_packet(r.record());
    EXPECT_EQ(p.seq_flag, 1u);
    EXPECT_EQ(p.mid, 0xABCDu);
    EXPECT_EQ(p.msf, 1u);
    EXPECT_EQ(p.ssf, 3u);
    EXPECT_EQ(p.rid, 0x0102u);
}

} // namespace
