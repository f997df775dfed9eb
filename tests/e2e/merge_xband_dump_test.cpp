// merge end to end: the X-band file rules, the dump file rules, file names
// from the record time, a run without a status monitor, and one name used by
// several kinds in one run.
#include "whole_run.h"

#include <algorithm>

namespace {

using wr::rec;
using wr::text;

TEST(MergeXbandDump, FileRulesNamesAndNoMonitor)
{
    auto md = [](unsigned flags, unsigned count, unsigned mid, unsigned msf = 0, unsigned ssf = 0) {
        return zt::md_packet({.apid = 0x1CA, .flags = flags, .count = count, .mid = mid, .msf = msf, .ssf = ssf});
    };
    auto dump = [](unsigned seq, bool mark = true) {
        return zt::dump_packet({.seq = seq, .memory_id = 5, .mark = mark});
    };
    const zt::Bytes m1 = md(0, 1, 0x10);          // the run starts with a continuation
    const zt::Bytes m2 = md(1, 2, 0x10);          // first segment: another file
    const zt::Bytes m3 = md(0, 3, 0x10);
    const zt::Bytes m4 = md(1, 4, 0x10);          // same mid, no start flags: same file
    const zt::Bytes hk = zt::packet({.apid = 0x420, .count = 7, .length = 48});
    const zt::Bytes m6 = md(1, 5, 0x11);          // mid changed: new file
    const zt::Bytes m7 = md(1, 6, 0x11, 1, 3);    // msf 1, ssf 3: new file, same mid
    const zt::Bytes m8 = md(1, 7, 0x11, 1, 0);    // ssf 0: same file
    const zt::Bytes d9 = dump(0x40), d10 = dump(0x00), d11 = dump(0x00, false), d12 = dump(0x80),
                    d13 = dump(0xC0), d15 = dump(0x80);
    zt::Bytes m14 = zt::md_packet({.apid = 0x1CB, .flags = 0, .count = 8, .mid = 0x11});

    const std::vector<zt::Bytes> records{
        rec("2006/060 00:00:00.0000", m1),  rec("2008/060 01:00:00.0000", m2),
        rec("2008/060 01:00:01.0000", m3),  rec("2008/060 01:00:02.0000", m4),
        rec("2006/245 12:34:56.7890", hk),  rec("2006/366 02:00:00.0000", m6),
        rec("2006/245 03:00:00.0000", m7),  rec("2006/245 03:00:01.0000", m8),
        rec("2006/245 04:00:00.0000", d9),  rec("2006/245 04:00:01.0000", d10),
        rec("2006/245 04:00:02.0000", d11), rec("2006/245 04:00:03.0000", d12),
        rec("2006/245 05:00:00.0000", d13), rec("2006/245 05:00:01.0000", m14),
        rec("2006/245 05:00:02.0000", d15),
    };
    auto run = wr::run({.records = records, .monitor = false});
    const auto &env = *run->env;
    EXPECT_EQ(run->res.status, 0) << run->res.err;
    EXPECT_EQ(run->res.out.find("Connected OK"), std::string::npos);
    EXPECT_NE(run->res.err.find("Compiled for VANT\nGaugeview connect error (-6)\n"), std::string::npos);

    const std::string md_len = " MD : LEN 0400 (1024)\tCCSDS ";
    const std::string dump_line = "DUMP DATA : LEN 0100 (256) SEQ [";
    const std::vector<std::string> want{
        "[1]" + md_len + "00 0001 (1)\t",
        "[2]" + md_len + "01 0002 (2)\t",
        "[3]" + md_len + "00 0003 (3)\t",
        "[4]" + md_len + "01 0004 (4)\t",
        "[1] S/C : LEN 0030 (48)\t0007 (7)",
        "[5]" + md_len + "01 0005 (5)\t",
        "[6]" + md_len + "01 0006 (6)\t",
        "[7]" + md_len + "01 0007 (7)\t",
        dump_line + "40] MEMORY ID [05]\t",
        dump_line + "00] MEMORY ID [05]\t",
        dump_line + "00] MEMORY ID [05]\t",
        dump_line + "80] MEMORY ID [05]\t",
        dump_line + "C0] MEMORY ID [05]\t",
        "[8]" + md_len + "00 0008 (8)\t",
        dump_line + "80] MEMORY ID [05]\t",
    };
    EXPECT_EQ(run->data_tails(), want);

    // Day 60 of 2006 and of 2008, day 366 of 2006 (month 13), 2 September.
    EXPECT_EQ(run->files(env.xband), (std::vector<std::string>{"20060301_0000000000", "20060902_0300000000",
                                                                "20061301_0200000000", "20080229_0100000000"}));
    EXPECT_EQ(run->file(env.xband, "20060301_0000000000"), text(m1));
    EXPECT_EQ(run->file(env.xband, "20080229_0100000000"), text({m2, m3, m4}));
    EXPECT_EQ(run->file(env.xband, "20061301_0200000000"), text(m6));
    // the X-band file stays open across the dumps
    EXPECT_EQ(run->file(env.xband, "20060902_0300000000"), text({m7, m8, m14}));
    // a second dump closes the first; a packet without the dump mark is not filed
    EXPECT_EQ(run->files(env.dump), (std::vector<std::string>{"20060902_0400000000", "20060902_0500000000"}));
    EXPECT_EQ(run->file(env.dump, "20060902_0400000000"), text({d9, d10, d12}));
    EXPECT_EQ(run->file(env.dump, "20060902_0500000000"), text({d13, d15}));
    // dumpview reads what merge filed: one identification per packet, to the end of the file
    const auto view = zt::run(zt::bin("dumpview"), {env.dump + "20060902_0400000000"});
    EXPECT_EQ(view.status, 0) << view.err;
    EXPECT_TRUE(view.err.ends_with("EOF\n")) << view.err;
    std::size_t ids = 0;
    for (auto p = view.out.find("\n\tB1  "); p != std::string::npos; p = view.out.find("\n\tB1  ", p + 1))
        ++ids;
    EXPECT_EQ(ids, 3u) << view.out;
    EXPECT_EQ(run->files(env.sband), std::vector<std::string>{"20060902_1234567890"});
    EXPECT_EQ(run->file(env.sband, "20060902_1234567890"), text(hk));

    // The first S-band packet is a spacecraft packet: the dash form.
    EXPECT_EQ(run->run_log(),
              "ZAK_tlm_open: sat 33, mode 2, type 2, ant 1, band 64, cpntype 1, vc [0,0], pc [0,0,0,0]\n" +
                  env.xband + "20060301_0000000000 0010 0 0\n" + env.xband + "20080229_0100000000 0010 0 0\n" +
                  "First packet 2006/0245-12:34:56:78:90\n" + env.xband + "20061301_0200000000 0011 0 0\n" +
                  env.xband + "20060902_0300000000 0011 1 3\n" + "Last packet 2006/0245-12:34:56:78:90\n");
}

TEST(MergeXbandDump, OneNameInOneRunIsContinuedNotEmptied)
{
    // All three kinds in one directory, and files started by packets with one
    // record time: every packet of the run is kept.
    const std::string t = "2006/245 12:34:56.7890";
    const zt::Bytes s1 = zt::packet({.apid = 0x5C4, .count = 1, .length = 40});
    const zt::Bytes md = zt::md_packet({.apid = 0x1CA, .flags = 1, .count = 1, .mid = 3, .msf = 1, .ssf = 1});
    const zt::Bytes dmp = zt::dump_packet({.seq = 0xC0});
    const zt::Bytes s2 = zt::packet({.apid = 0x5C6, .count = 2, .length = 40});
    const zt::Bytes md2 = zt::md_packet({.apid = 0x1CA, .flags = 0, .count = 2, .mid = 3});
    zt::TempDir shared;
    auto run = wr::run({.records = {rec(t, s1), rec(t, md), rec(t, dmp), rec(t, s2), rec(t, md2)},
                        .monitor = false,
                        .env = {{"SBAND_ARCHIVE", shared.prefix()},
                                {"XBAND_ARCHIVE", shared.prefix()},
                                {"DUMP_ARCHIVE", shared.prefix()}}});
    EXPECT_EQ(run->res.status, 0) << run->res.err;
    EXPECT_EQ(zt::list_dir(shared.path()), std::vector<std::string>{"20060902_1234567890"});
    auto got = zt::split_packets(shared.file("20060902_1234567890"));
    std::vector<zt::Bytes> want{s1, md, dmp, s2, md2};
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}

} // namespace
