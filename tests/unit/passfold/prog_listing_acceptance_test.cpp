// passfold's acceptance rules: packed BCD, the repeat and gate handlers, the
// classification by record key, the time window and the end-minute test.
#include "pass_acceptance.h"

#include <gtest/gtest.h>

#include <string>

#include "prog_fixture.h"

namespace {

TEST(PassAcceptance, PackedBcd)
{
    const std::pair<unsigned char, int> cases[] = {
        {0x00, 0}, {0x09, 9}, {0x10, 10}, {0x59, 59}, {0x99, 99}, {0x1A, 20}, {0xFF, 165},
    };
    for (auto [byte, value] : cases)
        EXPECT_EQ(passfold::packed_bcd2int(byte), value) << int{byte};
}

TEST(PassAcceptance, RepeatAndGateHandlers)
{
    int previous = -1;
    EXPECT_EQ(passfold::handle_duplicate_packets(previous, 0, true), 0);  // first: never a repeat
    EXPECT_EQ(previous, 0);
    EXPECT_EQ(passfold::handle_duplicate_packets(previous, 0, true), 1);  // repeat
    EXPECT_EQ(passfold::handle_duplicate_packets(previous, 5, false), 1); // gated out
    EXPECT_EQ(previous, 0);                                           // ... and not stored
    EXPECT_EQ(passfold::handle_duplicate_packets(previous, 5, true), 0);
    EXPECT_EQ(previous, 5);
    EXPECT_EQ(passfold::handle_duplicate_packets1(true), 0);
    EXPECT_EQ(passfold::handle_duplicate_packets1(false), 1);
}

TEST(PassAcceptance, ClassificationInRunOrder)
{
    // One run's records in order: the sequence memory carries over.
    struct Step {
        unsigned key;
        int vcid;
        int seq;
        const char *label;
        int skip;
    };
    const Step steps[] = {
        {0x5C4, 1, 700, "STS1", 0},  // first STS1: accepted whatever its count
        {0x5C6, 1, 700, "STS2", 0},  // own memory per status kind
        {0x5C4, 1, 700, "STS1", 1},  // repeat, an STS2 in between changes nothing
        {0x5C4, 0, 701, "STS1", 1},  // wrong channel: skipped, count not stored
        {0x5C4, 1, 701, "STS1", 0},
        {0x5C4, 0, 701, "STS1", 1},  // the gate comes before the repeat test
        {0x5C8, 1, 3, "STS3", 0},
        {0x5C8, 1, 3, "STS3", 1},
        {0x5C6, 1, 701, "STS2", 0},
        {0x420, 0, 9, "HK1", 0},     // housekeeping from channel 0
        {0x420, 0, 9, "HK1", 0},     // ... repeats are filed again
        {0x420, 1, 10, "HK1", 1},
        {0x428, 0, 1, "HK2", 0},
        {0x440, 0, 1, "HK3", 0},
        {0x440, 1, 2, "HK3", 1},
        {0x542, 1, 4, "QEL", 0},
        {0x542, 1, 4, "QEL", 0},
        {0x542, 0, 5, "QEL", 1},
        {0x5C2, 1, 6, "MDP", 0},
        {0x5C2, 0, 6, "MDP", 1},
        {0x1CA, 1, 0, "MD", 1},      // listed, never filed
        {0x1CB, 0, 0, "MD", 1},
        {0x320, 1, 0, "DMP", 1},     // dump rules instead
        {0x321, 1, 0, "???", 1},
        {0x500, 0, 0, "???", 1},     // frame services: VCID x 256 matches nothing
        {0x100, 0, 0, "???", 1},
    };
    passfold::SeqMemory mem;
    for (const Step &s : steps) {
        const passfold::Acceptance a = passfold::classify_packet(s.key, s.vcid, s.seq, mem);
        EXPECT_STREQ(a.label, s.label) << std::hex << s.key << " vcid " << s.vcid;
        EXPECT_EQ(int{a.skip}, s.skip) << std::hex << s.key << " vcid " << s.vcid << std::dec
                                       << " seq " << s.seq;
    }
}

prog::PassTime time(const char *text)
{
    return prog::PassTime::parse(text).value();
}

pf::PacketRecord stamped(unsigned char hh, unsigned char mm, unsigned char ss,
                         unsigned char doy_lo = 0x39)
{
    return pf::PacketRecord(prog::rec::APID_STS1, 3, 1, 32, {0x20, 0x01, 0x02, doy_lo, hh, mm, ss, 0, 0});
}

TEST(PassAcceptance, TimeWindowAndEndMinute)
{
    const passfold::TimeWindow w = passfold::time_window(time("20010827100900"), time("20010827113200"));
    EXPECT_EQ(w.start_hour, 10);
    EXPECT_EQ(w.start_minute, 9);
    EXPECT_EQ(w.end_hour, 11);
    EXPECT_EQ(w.end_minute, 32);
    EXPECT_EQ(w.start_seconds, 36540);

    struct Case {
        pf::PacketRecord r;
        int skip1;
        std::uint32_t elapsed;
    };
    const Case cases[] = {
        {stamped(0x11, 0x32, 0x59), 1, 5039},
        {stamped(0x11, 0x32, 0x10, 0x40), 1, 4990},  // another day: the date is not compared
        {stamped(0x11, 0x33, 0x00), 0, 5040},
        {stamped(0x11, 0x31, 0x59), 0, 4979},
        {stamped(0x10, 0x15, 0x07), 0, 367},
        {stamped(0x09, 0x59, 0x00), 0, 4294966696u},  // before the start: logged unsigned
    };
    for (const Case &c : cases) {
        const passfold::PacketTime t = passfold::packet_time(c.r.record(), w);
        EXPECT_EQ(int{passfold::in_end_minute(w, t)}, c.skip1) << t.packet_hour << ":" << t.packet_min;
        EXPECT_EQ(t.elapsed_seconds, c.elapsed) << t.packet_hour << ":" << t.packet_min;
    }
    const passfold::PacketTime t = passfold::packet_time(stamped(0x23, 0x59, 0x58).record(), w);
    EXPECT_EQ(t.packet_hour, 23);
    EXPECT_EQ(t.packet_min, 59);
    EXPECT_EQ(t.packet_sec, 58);
    EXPECT_EQ(t.current_seconds, 86398);
}

TEST(PassAcceptance, EmptyEndTimeIsNeverTheEndMinute)
{
    const passfold::TimeWindow w = passfold::time_window(time("20010827100900"), prog::PassTime());
    EXPECT_EQ(w.end_hour, -528);
    EXPECT_EQ(w.end_minute, -528);
    EXPECT_EQ(static_cast<unsigned>(w.end_hour), 4294966768u);
    using B = unsigned char;
    for (B hh : {B{0x00}, B{0x11}, B{0x23}})
        for (B mm : {B{0x00}, B{0x32}, B{0x59}})
            EXPECT_EQ(passfold::in_end_minute(w, passfold::packet_time(stamped(hh, mm, 0).record(), w)), 0);
}

} // namespace
