// merge end to end: the S-band file changes when the accepted STS1 count
// reaches 5400.
#include "whole_run.h"

namespace {

unsigned count_of(const zt::Bytes &p)
{
    // The mask drops the two flag bits above the 14-bit count. 10799 is 2A2F, so its bytes 2 and 3
    // carry 2A and 2F.
    return (p[2] & 0x3Fu) << 8 | p[3];
}

TEST(MergeRollover, FilesOf5399Then5400StatusPackets)
{
    // 10800 accepted STS1 packets, 16 a second from 12:00:00.
    std::vector<zt::Bytes> records;
    for (int i = 0; i < 10800; ++i) {
        const int s = i / 16;
        // Packet 5399 falls in second 337 with remainder 7, hence 12:05:37.4375, the second file's
        // name. The counts stay below 16384, so they never wrap and no packet looks like a repeat
        // of the one before.
        records.push_back(wr::rec(wr::at(s / 60, s % 60, (i % 16) * 625),
                                  zt::packet({.apid = 0x5C4, .count = static_cast<unsigned>(i), .length = 16})));
    }
    auto run = wr::run({.records = records, .monitor = false});
    const auto &env = *run->env;
    ASSERT_EQ(run->res.status, 0) << run->res.err;

    const std::vector<std::string> names{"20060902_1200000000", "20060902_1205374375", "20060902_1211149375"};
    ASSERT_EQ(run->files(env.sband), names);
    // Numbering starts at [1], so packet 5399 is the 5400th and opens the second file as [0]. That
    // file then runs from [0] to [5399], one packet more than the first.
    const std::size_t sizes[] = {5399, 5400, 1};
    const unsigned first_counts[] = {0, 5399, 10799};
    for (std::size_t f = 0; f < 3; ++f) {
        auto pkts = zt::split_packets(env.sband + names[f]);
        ASSERT_EQ(pkts.size(), sizes[f]) << names[f];
        EXPECT_EQ(count_of(pkts.front()), first_counts[f]);
    }

    // The packet that starts a file is listed with [0].
    auto lines = run->lines_with("Data [");
    // Fatal on a mismatch, because the fixed indexes below reach up to 10799.
    ASSERT_EQ(lines.size(), 10800u);
    EXPECT_TRUE(lines[5398].ends_with("[5399] STS1 : LEN 0010 (16)\t1516 (5398)\t")) << lines[5398];
    EXPECT_TRUE(lines[5399].ends_with("[0] STS1 : LEN 0010 (16)\t1517 (5399)\t")) << lines[5399];
    EXPECT_TRUE(lines[5400].ends_with("[1] STS1 : LEN 0010 (16)\t1518 (5400)\t")) << lines[5400];
    EXPECT_TRUE(lines[10799].ends_with("[0] STS1 : LEN 0010 (16)\t2A2F (10799)\t")) << lines[10799];

    EXPECT_EQ(run->run_log(),
              "ZAK_tlm_open: sat 33, mode 2, type 2, ant 1, band 64, cpntype 1, vc [0,0], pc [0,0,0,0]\n"
              "First packet 2006/0245 12:00:00:00:00]\n"
              "First packet 2006/0245-12:05:37:43:75\n"
              "First packet 2006/0245-12:11:14:93:75\n"
              "Last packet 2006/0245-12:11:14:93:75\n");
}

} // namespace
