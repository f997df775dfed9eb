// A line of the simulator's packet list as the station's tools read it
// (station/packet_list_line.h): the fields, the mark, the ranges.
#include <gtest/gtest.h>

#include "packet_list_line.h"

namespace {

TEST(PacketListLine, ReadsTheFieldsAsTheSimulatorWritesThem)
{
    station::PacketListLine l;
    ASSERT_TRUE(station::parse_packet_list_line("17 05C4 3 16383 84 2006/245 12:34:56.0625 0a1b2c3d\n", l));
    EXPECT_EQ(l.delivery, 17u);
    EXPECT_EQ(l.apid, 0x5C4u);
    EXPECT_EQ(l.flags, 3u);
    EXPECT_EQ(l.count, 16383u);
    EXPECT_EQ(l.length, 84u);
    EXPECT_EQ(l.date, "2006/245");
    EXPECT_EQ(l.clock, "12:34:56.0625");
    EXPECT_EQ(l.fnv, 0x0a1b2c3du);
    EXPECT_FALSE(l.marked);

    ASSERT_TRUE(station::parse_packet_list_line("1\t07FF\t0\t0\t7\t2006/245\t00:00:00.0000\tFFFFFFFF length\n", l));
    EXPECT_EQ(l.apid, 0x7FFu);
    EXPECT_EQ(l.fnv, 0xFFFFFFFFu);
    EXPECT_TRUE(l.marked);
}

TEST(PacketListLine, RefusesLinesThatAreNotAPacketsLine)
{
    const char *bad[] = {
        "",
        "\n",
        "17 0800 3 0 84 2006/245 12:34:56.0625 0a1b2c3d\n",   // APID past 11 bits
        "17 05C4 4 0 84 2006/245 12:34:56.0625 0a1b2c3d\n",   // flags past 2 bits
        "17 05C4 3 16384 84 2006/245 12:34:56.0625 0a1b2c3d\n", // count past 14 bits
        "17 05C4 3 0 84 2006/245 12:34:56.0625 10a1b2c3d\n",  // FNV past 32 bits
        "17 05C4 3 0 84 2006/245 12:34:56.0625\n",            // no FNV
        "x17 05C4 3 0 84 2006/245 12:34:56.0625 0a1b2c3d\n",
    };
    for (const char *s : bad) {
        station::PacketListLine l;
        EXPECT_FALSE(station::parse_packet_list_line(s, l)) << s;
    }
}

} // namespace
