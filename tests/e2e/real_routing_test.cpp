// real end to end: its routing table, counters, repeats, the mission-data
// rule, archive names from the operator's month and day across midnight,
// the monitor feed, the run log and the end of run.
#include "whole_run.h"

namespace {

using wr::text;

// Record time `s` seconds after 2006/245 23:59:50.
std::string after(long s)
{
    long t = 23 * 3600 + 59 * 60 + 50 + s;
    char buf[40];
    std::snprintf(buf, sizeof buf, "2006/%03ld %02ld:%02ld:%02ld.0000", 245 + t / 86400, t % 86400 / 3600,
                  t % 3600 / 60, t % 60);
    return buf;
}

TEST(RealRouting, EveryRowNamesAcrossMidnightMonitorAndLog)
{
    auto sts = [](unsigned apid, unsigned count) { return zt::packet({.apid = apid, .count = count, .length = 32}); };
    auto sc = [](unsigned apid, unsigned count) { return zt::packet({.apid = apid, .count = count, .length = 48}); };
    auto md = [](unsigned apid, unsigned flags, unsigned mid, unsigned msf = 0, unsigned ssf = 0) {
        return zt::md_packet({.apid = apid, .flags = flags, .mid = mid, .msf = msf, .ssf = ssf});
    };
    const zt::Bytes s1a = sts(0x5C4, 5), s2 = sts(0x5C6, 7), s3 = sts(0x5C8, 0), s1b = sts(0x5C4, 6);
    const zt::Bytes h1a = sc(0x420, 9), h2 = sc(0x428, 1), h3 = sc(0x440, 2), h1b = sc(0x420, 10),
                    qel = sc(0x542, 3), mdp = sc(0x5C2, 4), other = zt::packet({.apid = 0x321, .length = 20});
    const zt::Bytes md1 = md(0x1CA, 1, 7),        // the run's first: file A
        md2 = md(0x1CB, 0, 7),                    // continuation
        md3 = md(0x1CA, 1, 7),                    // the next first segment: file B, flags or not
        md4 = md(0x1CA, 1, 8),                    // a new mid alone starts nothing
        md5 = md(0x1CA, 1, 8, 1, 3),              // msf 1, ssf 3: file C
        md6 = md(0x1CA, 1, 8, 3, 0);              // ssf 0: nothing
    const zt::Bytes d1 = zt::dump_packet({.seq = 0x40, .memory_id = 2}),
                    unmarked = zt::dump_packet({.seq = 0x00, .memory_id = 2, .mark = false}),
                    d2 = zt::dump_packet({.seq = 0xC0, .memory_id = 2});

    // Seconds after 23:59:50 of day 245: midnight falls between 9 and 10.
    // d2 starts a dump a day after d1 at the same time of day.
    const std::vector<std::pair<long, zt::Bytes>> pass{
        {1, s1a},  {2, s1a},  {3, s2},   {4, s3},   {5, d1},         {6, h1a},    {7, h2},
        {8, h3},   {9, qel},  {10, mdp}, {11, md1}, {12, md2},       {13, md3},   {14, md4},
        {15, h1b}, {16, md5}, {17, md6}, {18, unmarked}, {19, other}, {86405, d2}, {86406, s1b}};
    std::vector<zt::Bytes> records;
    for (const auto &[s, p] : pass)
        records.push_back(wr::rec(after(s), p));

    auto run = wr::run({.program = "real",
                        .records = records,
                        .stdin_text = zt::dialogue_text({.start = "20060827100900", .older = true})});
    const auto &env = *run->env;
    ASSERT_EQ(run->res.status, 0) << run->res.err;

    const std::string md_line = "MD LEN 0400 (1024)\tCCSDS [";
    EXPECT_EQ(run->data_tails(),
              (std::vector<std::string>{
                  "[1] STS1 : LEN 0020 (32)\t", "[2] STS1 : LEN 0020 (32)\t",  // a repeat is counted
                  "[3] STS2 : LEN 0020 (32)\t", "[4] STS3 : LEN 0020 (32)\t",
                  "DUMP DATA : LEN 0100 (256) SEQ [40] MEMORY ID [02]\t",
                  "[1] S/C : LEN 0030 (48)\t", "[1] S/C : LEN 0030 (48)\t", "[1] S/C : LEN 0030 (48)\t",
                  "", "",  // 0x542, 0x5C2
                  md_line + "01]\t", md_line + "00]\t", md_line + "01]\t", md_line + "01]\t",
                  "[2] S/C : LEN 0030 (48)\t", md_line + "01]\t", md_line + "01]\t",
                  "DUMP DATA : LEN 0100 (256) SEQ [00] MEMORY ID [02]\t", "",
                  "DUMP DATA : LEN 0100 (256) SEQ [C0] MEMORY ID [02]\t",
                  "[5] STS1 : LEN 0020 (32)\t"}));
    EXPECT_EQ(run->lines_with("Data [09/16]"),
              std::vector<std::string>{"Data [09/16] : [2006/0245 23:59:59:00:00] : VCID [01] : APID [0542]\t"});
    EXPECT_EQ(run->res.out.rfind("Compiled for VANT\nConnected OK\n", 0), 0u);
    EXPECT_TRUE(run->res.out.ends_with("]\nReceived connection close request \n"));

    // One S-band file for the whole run; every name keeps the operator's
    // 27 August, before and after midnight; a start under a name this run
    // already made continues that file.
    EXPECT_EQ(run->files(env.sband), std::vector<std::string>{"20060827_2359510000"});
    EXPECT_EQ(run->file(env.sband, "20060827_2359510000"), text({s1a, s1a, s2, s3, h1a, h2, h3, h1b, s1b}));
    EXPECT_EQ(run->files(env.xband), (std::vector<std::string>{"20060827_0000010000", "20060827_0000030000",
                                                                "20060827_0000060000"}));
    EXPECT_EQ(run->file(env.xband, "20060827_0000010000"), text({md1, md2}));
    EXPECT_EQ(run->file(env.xband, "20060827_0000030000"), text({md3, md4}));
    EXPECT_EQ(run->file(env.xband, "20060827_0000060000"), text({md5, md6}));
    EXPECT_EQ(run->files(env.dump), std::vector<std::string>{"20060827_2359550000"});
    EXPECT_EQ(run->file(env.dump, "20060827_2359550000"), text({d1, d2}));

    // Status, spacecraft and dump data, in order; nothing of 0x542, 0x5C2,
    // mission data, an unmarked dump packet or an unknown APID.
    EXPECT_EQ(run->monitor(), text({s1a, s1a, s2, s3, d1, h1a, h2, h3, h1b, d2, s1b}));

    const std::string summary =
        "ZAK_tlm_open: sat 33, mode 2, type 2, ant 1, band 64, cpntype 1, vc [63,0], pc [0,0,0,0]\n";
    EXPECT_EQ(run->run_log(), summary + "First packet 2006/0245 23:59:51:00:00]\n" +
                                  env.xband + "20060827_0000010000 0007 0 0\n" +
                                  env.xband + "20060827_0000030000 0007 0 0\n" +
                                  env.xband + "20060827_0000060000 0008 1 3\n" +
                                  "Last packet 2006/0246-23:59:56:00:00\n\n");
    EXPECT_EQ(run->res.err, "TLMPATH = " + env.envfile + "\n" + summary + "ZAKN_LOG = " + env.logs +
                                "20060827_1009.log\n" +
                                "FILENAME = " + env.sband + "20060827_2359510000\n" +
                                "FILENAME = " + env.dump + "20060827_2359550000\n" +
                                "FILENAME = " + env.xband + "20060827_0000010000\n" +
                                "FILENAME = " + env.xband + "20060827_0000030000\n" +
                                "FILENAME = " + env.xband + "20060827_0000060000\n" +
                                "FILENAME = " + env.dump + "20060827_2359550000\n" +
                                "Received connection close request \nClosing connection\nExiting\n");
}

} // namespace
